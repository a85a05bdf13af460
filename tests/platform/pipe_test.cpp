/*
 * Lets a client and a server of one pipe meet in this process, to check that a long message
 * arrives whole and that each end turns away another user's. The pipe's name holds the process id,
 * so test processes running at once do not share it.
 */
#include "platform/pipe.h"

#include <future>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "base/units.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/must.h"

namespace platform {
namespace {

using support::error_of;
using support::must;

std::string unique_name() { return fmt::format("pipe-test-{}", process_id()); }

auto as_another_user(std::invocable auto action) {
  constexpr uid_t kNobody = 65534;
  EXPECT_EQ(::seteuid(kNobody), 0);
  // Only the effective user changes, so root can be taken back, and this happens even if the
  // action throws.
  const base::ScopeExit come_back([] { EXPECT_EQ(::seteuid(0), 0); });
  return action();
}

TEST(Pipe, CarriesMoreThanItCanHold) {
  const auto server = must(PipeServer::make(unique_name()));
  const auto sent = support::noise(4 * base::kMiB);
  // 4 MiB do not fit into the pipe, so the writer needs a thread of its own or it would block
  // before anyone reads.
  auto written = std::async(std::launch::async,
                            [&] { return must(Pipe::connect(unique_name())).write(sent, {}); });

  const auto pipe = must(server.accept({}));
  std::string received;
  char buffer[4096];
  while (const auto count = must(pipe.read(buffer, {}))) received.append(buffer, count);
  must(written.get());
  EXPECT_TRUE(received == sent);
}

TEST(Pipe, EachEndRefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as two users";
  const auto server = must(PipeServer::make(unique_name()));

  EXPECT_EQ(error_of(as_another_user([] { return Pipe::connect(unique_name()); })),
            "peer is another user");
  EXPECT_EQ(error_of(server.accept({})), "peer is another user");
}

}  // namespace
}  // namespace platform
