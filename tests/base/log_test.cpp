/*
 * Checks how a log filter chooses the level for a module, and what a logged line looks like.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include "support/log.h"

namespace base {
namespace {

TEST(LogFilter, LongestMatchingModuleDecides) {
  // "app::temp" matches only `app`, which is off, and "core" matches no module, so the bare `warn`
  // applies. The order of the entries does not matter: the longer name wins.
  const auto filter = LogFilter::parse("app::daemon=DEBUG, warn, app=off").value();

  EXPECT_TRUE(filter.allows("app::daemon", LogLevel::Debug));
  EXPECT_FALSE(filter.allows("app::temp", LogLevel::Warn));
  EXPECT_TRUE(filter.allows("core", LogLevel::Warn));
  EXPECT_FALSE(filter.allows("core", LogLevel::Info));
  EXPECT_FALSE(LogFilter::parse("app=loud"));
}

TEST(Logger, LineNamesLevelAndModule) {
  Logger("app::daemon").warn("accept: {}", "refused");
  EXPECT_TRUE(support::logged("WARN app::daemon: accept: refused"));
}

}  // namespace
}  // namespace base
