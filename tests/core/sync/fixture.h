#pragma once

#include <future>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/sync/device.h"
#include "support/eventually.h"
#include "support/must.h"
#include "support/test_clock.h"

namespace vantorell_desktop_core {

namespace route = dev_service::route;
using namespace std::chrono_literals;
using dev_service::Moment;
using support::error_of;
using support::eventually;
using support::must;
using Files = dev_service::Tree;

/// One device on a service, both on a clock that only the test moves.
class EngineTest : public testing::Test {
 protected:
  /// Starts on the minute, since the names of conflict copies change with it.
  EngineTest() {
    clock.advance(std::chrono::ceil<std::chrono::minutes>(clock.wall_time()) - clock.wall_time());
  }

  /// Puts the files on the service, has the device follow, and lets some time pass.
  void share(const Files& files) {
    for (const auto& [path, content] : files) {
      path.ends_with('/') ? service.mkdir("/" + path.substr(0, path.size() - 1))
                          : service.put("/" + path, content);
    }
    device.poll();  // The listing.
    device.poll();  // The feed, which gives the rows their stamps.
    clock.advance(5s);
  }

  /// Both sides hold exactly `files` once the device has sent all it has.
  void expect_settled(const Files& files) {
    device.push();
    device.poll();
    EXPECT_EQ(must(device.journal().counts()), journal::Counts{});
    EXPECT_EQ(service.tree(), files);
    EXPECT_EQ(device.tree(), files);
  }

  std::future<void> poll_in_background() {
    return std::async(std::launch::async, [this] { device.poll(); });
  }

  /// The name of a conflict copy that is made now.
  std::string copy_of(std::string_view name) const {
    return conflict::conflict_name(name, conflict::device(), clock.wall_time());
  }

  support::TestClock clock;
  dev_service::Service service{clock};
  Device device{service, clock};
};

}  // namespace vantorell_desktop_core
