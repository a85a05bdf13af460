#include "app/daemon/client.h"

#include <atomic>
#include <future>
#include <optional>

#include <gmock/gmock.h>

#include "app/transport.h"
#include "platform/file.h"
#include "support/files.h"
#include "support/must.h"
#include "support/test_clock.h"

namespace vantorell::daemon {
namespace {

using namespace std::chrono_literals;
using support::error_of;
using support::must;

/// The test plays the daemon.
class Client : public testing::Test {
 protected:
  Client() { must(platform::create_private_folders(*ipc::run_dir())); }

  std::future<Result<std::string>> ask_for_status() {
    const auto start = [this] {
      ++starts;
      return Result<void>();
    };
    return std::async(std::launch::async,
                      [=, this] { return request(ipc::Status{}, start, clock, stop.get_token()); });
  }

  void come_up() { listener.emplace(must(transport::Listener::bind(clock))); }

  transport::Io take_request() {
    auto io = must(listener->accept({}));
    EXPECT_EQ(must(transport::read_line(io, {})), "{\"cmd\":\"status\"}\n");
    return io;
  }

  void answer(std::string_view bytes) { must(take_request().write(bytes, {})); }

  support::TestClock clock;
  std::stop_source stop;
  std::atomic<int> starts = 0;
  std::optional<transport::Listener> listener;
};

TEST_F(Client, PassesOnWhatARunningDaemonAnswers) {
  come_up();
  const std::pair<std::string, std::string> cases[] = {
      {"{\"Ok\":\"\"}\n", "(succeeded)"},
      {"{\"Err\":\"no mount {}\"}\n", "no mount {}"},
      {"", "the daemon closed the connection"},
      {"{\"Ok\":\"cut", "EOF while parsing"},
      {"{\"Ok\":\"\xff\"}\n", "stream did not contain valid UTF-8"},
  };
  for (const auto& [sent, outcome] : cases) {
    auto reply = ask_for_status();
    answer(sent);
    EXPECT_THAT(error_of(reply.get()), testing::StartsWith(outcome));
  }
  EXPECT_EQ(starts, 0);
}

TEST_F(Client, StartsOneDaemonInPlaceOfACrashedOne) {
  support::write_file(must(transport::pipe_file()), "\\\\.\\pipe\\vantorell-gone\ntoken");

  auto reply = ask_for_status();
  ASSERT_TRUE(clock.pass_nap(100ms));
  ASSERT_TRUE(clock.await_nap(100ms));
  come_up();
  clock.advance(100ms);
  answer("{\"Ok\":\"no mounts\"}\n");

  EXPECT_EQ(must(reply.get()), "no mounts");
  EXPECT_EQ(starts, 1);
}

TEST_F(Client, GivesUpOnADaemonThatNeverComesUp) {
  auto reply = ask_for_status();
  for (int tries = 0; tries < 50; ++tries) ASSERT_TRUE(clock.pass_nap(100ms));

  EXPECT_EQ(error_of(reply.get()),
            "vantorell daemon did not come up within 5 s (run `vantorell daemon` to see why)");
}

TEST_F(Client, StopEndsTheWaitForAReply) {
  come_up();
  auto reply = ask_for_status();
  const auto unanswered = take_request();

  stop.request_stop();
  EXPECT_EQ(error_of(reply.get()), base::stopped().error().text());
}

}  // namespace
}  // namespace vantorell::daemon
