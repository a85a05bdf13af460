#include "app/daemon/client.h"

#include "app/transport.h"
#include "platform/detached.h"
#include "platform/process.h"

namespace vantorell::daemon {
namespace {

using namespace std::chrono_literals;

constexpr int kConnectTries = 50;
constexpr auto kConnectInterval = 100ms;

Result<void> start_in_background() {
  TRY(platform::start_detached(TRY(platform::executable_path()), {"daemon"}));
  return {};
}

Result<transport::Io> connect(const Starter& start, base::Clock& clock, std::stop_token stop) {
  if (auto io = transport::connect()) return *std::move(io);

  // Where several clients get here at once, the daemon's lock lets one of their daemons serve all.
  TRY(start());
  for (int tries = 0; tries < kConnectTries; ++tries) {
    if (!clock.sleep(kConnectInterval, stop)) return base::stopped();
    if (auto io = transport::connect()) return *std::move(io);
  }
  return fail("vantorell daemon did not come up within 5 s (run `vantorell daemon` to see why)");
}

}  // namespace

Result<std::string> request(const ipc::Request& message, std::stop_token stop) {
  return request(message, start_in_background, base::Clock::system(), stop);
}

Result<std::string> request(const ipc::Request& message, const Starter& start, base::Clock& clock,
                            std::stop_token stop) {
  const auto io = TRY(connect(start, clock, stop));
  TRY(io.write(TRY(ipc::encode(message)), stop));

  const auto line = TRY(transport::read_line(io, stop));
  if (line.empty()) return fail("the daemon closed the connection");
  auto reply = TRY(ipc::decode_reply(line));
  if (reply.kind == ipc::Reply::Kind::Err) return fail("{}", reply.text);
  return std::move(reply.text);
}

}  // namespace vantorell::daemon
