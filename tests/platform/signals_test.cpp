/*
 * Raises real signals in the test process. A listener must hear its own group and not another's,
 * and the default action must return with the last listener for a signal.
 */
#include "platform/signals.h"

#include <csignal>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/must.h"

namespace platform {
namespace {

using support::eventually;
using support::must;

bool hears(const SignalListener& listener) {
  return eventually([&] { return listener.token().stop_requested(); });
}

bool ends_the_process(int number) {
  struct sigaction action{};
  ::sigaction(number, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

TEST(SignalListener, HearsItsOwnSignalsOneAfterAnother) {
  // A process started under nohup inherits SIGHUP as ignored, so the default is set before any
  // listener exists.
  std::signal(SIGHUP, SIG_DFL);
  auto ctrl_c = must(SignalListener::make({Signal::CtrlC}));
  auto ending = must(SignalListener::make({Signal::ConsoleClose, Signal::Shutdown}));

  for (const int number : {SIGHUP, SIGTERM}) {
    EXPECT_FALSE(ending.token().stop_requested());
    std::raise(number);
    EXPECT_TRUE(hears(ending));
    ending.rearm();
  }
  EXPECT_FALSE(ctrl_c.token().stop_requested());
  std::raise(SIGINT);
  EXPECT_TRUE(hears(ctrl_c));
}

TEST(SignalListener, SignalEndsTheProcessAgainOnceItsLastListenerIsGone) {
  std::signal(SIGINT, SIG_DFL);
  {
    const auto outer = must(SignalListener::make({Signal::CtrlC}));
    // This listener is a temporary that dies at the semicolon, while `outer` still needs the
    // signal caught.
    must(SignalListener::make({Signal::CtrlC}));
    EXPECT_FALSE(ends_the_process(SIGINT));
  }
  EXPECT_TRUE(ends_the_process(SIGINT));
}

}  // namespace
}  // namespace platform
