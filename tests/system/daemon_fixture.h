#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <string_view>

#include <gmock/gmock.h>

#include "app/transport.h"
#include "base/text.h"
#include "platform/file.h"
#include "support/eventually.h"
#include "support/must.h"
#include "system/machine.h"

namespace support {

namespace route = dev_service::route;
using dev_service::Tree;

/// A machine whose daemon is started on demand, and the service behind it.
class DaemonFixture : public testing::Test {
 protected:
  /// Mounts the service's files and waits until `file` shows.
  Path mount_with(const Path& file, std::string_view mode = "on-demand") {
    Path files = machine.mount(mode);
    EXPECT_TRUE(eventually([&] { return platform::path_exists(files / file); })) << file;
    return files;
  }

  /// The one line that a command prints: its reply, or "error: " and why it failed.
  std::string reply(const Arguments& arguments) const {
    const Outcome outcome = machine.run(arguments);
    EXPECT_EQ(outcome.code, outcome.err.empty() ? 0 : 1) << outcome.err;
    return std::string(base::trim_end(outcome.out + outcome.err));
  }

  /// What `status` says about the last mount.
  std::string state() const {
    const auto status = reply({"status"});
    return status.substr(status.rfind('\t') + 1);
  }

  testing::AssertionResult reaches_state(std::string_view expected) const {
    if (eventually([&] { return state() == expected; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the state is: " << state();
  }

  testing::AssertionResult service_reaches(const Tree& expected) const {
    if (eventually([&] { return service.tree() == expected; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it holds " << testing::PrintToString(service.tree());
  }

  testing::AssertionResult folder_reaches(const Path& folder, const Tree& expected) const {
    if (eventually([&] { return read_tree(folder) == expected; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "it holds " << testing::PrintToString(read_tree(folder));
  }

  /// Unmounts without discarding, as soon as nothing is left to sync.
  std::string unmount_when_quiet(const std::string& target) const {
    std::string answer;
    std::ignore =
        eventually([&] { return !(answer = reply({"unmount", target})).contains("retry"); });
    return answer;
  }

  /// Kills the daemon once the service has carried out the request of `route` that `change` leads
  /// to, before the daemon hears the answer.
  void kill_before_the_answer(dev_service::Route route, const std::function<void()>& change) {
    const auto answer = service.hold(route, dev_service::Moment::After);
    change();
    ASSERT_TRUE(answer.await());
    machine.stop_daemon(SIGKILL);
  }

  Child& start_daemon_in_foreground() {
    Child& daemon = machine.start(machine.command({"daemon"}));
    EXPECT_TRUE(eventually([&] { return platform::path_exists(pipe_file); }));
    return daemon;
  }

  /// A client of the running daemon that has sent `bytes`. A leading "TOKEN" stands for the token.
  vantorell::transport::Io client_that_sent(std::string bytes) const {
    const auto text = read_file(pipe_file);
    const auto name = text.substr(0, text.find('\n'));
    if (bytes.starts_with("TOKEN")) bytes.replace(0, 5, text.substr(name.size() + 1));
    auto client = must(platform::Pipe::connect(name));
    must(client.write(bytes, {}));
    return client;
  }

  /// The line with which the daemon answers such a client; empty if it hangs up.
  std::string answer_to(const std::string& bytes) const {
    return must(vantorell::transport::read_line(client_that_sent(bytes), {}));
  }

  /// Lets the clock pass into the next second, which is how finely the service stamps its changes.
  /// Files that a program changes take their times from a coarser clock, which lags a little.
  static void let_a_second_pass() {
    const auto coarse_second = [] {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      return now.tv_sec;
    };
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    ASSERT_TRUE(eventually([&] { return coarse_second() > second.time_since_epoch().count(); }));
  }

  /// Whether `act`, which a program does beside something that the service holds up, is over in
  /// good time. If not, `let_go` ends the hold-up.
  static bool is_over_beside(const std::function<void()>& act,
                             const std::function<void()>& let_go) {
    auto done = std::async(std::launch::async, act);
    const bool quick = eventually(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    if (!quick) let_go();
    done.get();
    return quick;
  }

  dev_service::Service service;
  Machine machine{service};
  const std::string identity{dev_service::kIdentity};
  const Path config_file = machine.config_folder() / "mounts.toml";
  const Path pipe_file = machine.cache_folder() / "run/daemon.pipe";
};

}  // namespace support
