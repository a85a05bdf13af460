/*
 * Runs the linked tests, each in a home folder of its own. A sink copies log messages into
 * `log_lines`, which `logged` searches. A listener clears them and sets up the home and its mount
 * watchdog before a test, and takes both down after it.
 */
#include <csignal>
#include <optional>

#include <gmock/gmock.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "base/log.h"
#include "base/threading.h"
#include "support/files.h"
#include "support/log.h"
#include "support/mounts.h"

namespace support {
namespace {

base::Guarded<std::string> log_lines;

class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
  void sink_it_(const spdlog::details::log_msg& message) override {
    log_lines.lock()->append(message.payload.begin(), message.payload.end()).push_back('\n');
  }
  void flush_() override {}
};

/// Starts every test in an empty home folder and with an empty log.
class FreshStart final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    log_lines.lock()->clear();
    // Comes first, because `isolate_from_user` points TMPDIR into the test's home; the next home
    // would otherwise be made in a folder already removed.
    outer_temporary_folder_.emplace("TMPDIR", std::filesystem::temp_directory_path());
    isolate_from_user(home_.emplace().path());
    watchdog_.emplace(home_->path());
  }

  void OnTestEnd(const testing::TestInfo&) override {
    // The home goes first, so the watchdog still covers its unmounting.
    home_.reset();
    watchdog_.reset();
    outer_temporary_folder_.reset();
  }

  std::optional<ScopedVariable> outer_temporary_folder_;
  std::optional<TempFolder> home_;
  std::optional<MountWatchdog> watchdog_;
};

}  // namespace

bool logged(std::string_view text) { return log_lines.lock()->contains(text); }

}  // namespace support

int main(int argc, char** argv) {
  // Writing to a closed pipe or socket then fails with EPIPE instead of ending the tests.
  std::signal(SIGPIPE, SIG_IGN);
  base::init_logging("debug");
  spdlog::default_logger()->sinks().push_back(std::make_shared<support::RecordingSink>());

  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new support::FreshStart);
  return RUN_ALL_TESTS();
}
