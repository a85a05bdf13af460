#pragma once

#include <csignal>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service/service.h"
#include "support/child.h"
#include "support/files.h"
#include "support/mounts.h"

namespace support {

using Arguments = std::vector<std::string>;

/// Somebody's computer: a home folder of its own, in which the built executable runs against a
/// development service. The end of its scope ends every process started there and leaves nothing
/// mounted; a sanitizer's report from any of them fails the test. What cannot be done throws.
///
///   dev_service::Service service;
///   Machine laptop(service);
///   const Path files = laptop.mount("on-demand");
///   write_file(files / "a.txt", "hello");
///   EXPECT_EQ(laptop.run({"pause", "7"}).err, "error: no mount 7\n");
class Machine {
 public:
  /// `service` must outlive it.
  explicit Machine(dev_service::Service& service);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  const Path& home() const { return home_.path(); }
  Path config_folder() const { return home_ / ".config/vantorell"; }
  Path cache_folder() const { return home_ / ".cache/vantorell"; }
  Path temporary_folder() const { return home_ / "tmp"; }

  /// A folder in the home folder, created if missing.
  Path folder(const Path& name) const;

  // Running the executable.

  /// The executable with these arguments, started in the home folder. Adjust it as needed.
  Command command(const Arguments& arguments) const;

  Outcome run(const Arguments& arguments) const { return support::run(command(arguments)); }

  /// The standard output of a command that has to succeed.
  std::string output_of(const Arguments& arguments) const;

  /// Starts a program that lives at most as long as the machine.
  Child& start(const Command& command) { return children_.emplace_back(command); }

  /// Waits until `pairing` shows its code, and approves it.
  dev_service::Key approve(Child& pairing, const dev_service::Grant& grant = {});

  dev_service::Key login(const dev_service::Grant& grant = {});

  /// Has the daemon mount `folder(name)` for the usual identity, after a `login` if there was
  /// none. The service's files appear a moment later.
  Path mount(std::string_view mode = "on-demand", const Path& name = "files");

  /// Starts a temporary mount and waits until it has announced itself.
  Child& mount_temporarily(const Path& mountpoint, const dev_service::Grant& grant = {});

  // The daemon, however it was started.

  bool daemon_running() const;

  /// Waits until there is exactly one.
  int daemon_id() const;

  /// Sends the signal and waits for the daemon's end.
  void stop_daemon(int signal = SIGTERM) const;

  /// Every mount point in the home folder, whether its process lives or not.
  std::vector<Path> mounts() const { return mounts_under(home()); }

 private:
  std::vector<int> processes() const;
  std::vector<int> daemons() const;
  void fail_on_sanitizer_reports() const;

  dev_service::Service& service_;
  const TempFolder home_;
  const TempFolder reports_;
  std::list<Child> children_;
  bool logged_in_ = false;
};

/// Waits until `child` has written `text` to standard error. Throws if it ends without.
void await_saying(Child& child, std::string_view text);

}  // namespace support
