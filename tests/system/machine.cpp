#include "system/machine.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/must.h"

namespace support {
namespace {

using namespace std::chrono_literals;

/// A process that need not be our child. Once it has ended, signals reach nobody else.
class Process {
 public:
  explicit Process(int id) : handle_(static_cast<int>(::syscall(SYS_pidfd_open, id, 0))) {}

  void signal(int number) const {
    ::syscall(SYS_pidfd_send_signal, handle_.handle(), number, nullptr, 0);
  }

  /// True once its last thread is gone, and with that its locks.
  bool ends_within(std::chrono::milliseconds limit) const {
    pollfd ended{.fd = handle_.handle(), .events = POLLIN};
    return handle_.handle() == -1 || ::poll(&ended, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  platform::File handle_;
};

/// An orderly end is worth the wait: only then are leaks reported.
void end_process(int id) {
  const Process process(id);
  process.signal(SIGCONT);
  process.signal(SIGTERM);
  for (auto waited = 0s; waited < kPatience; ++waited) {
    if (process.ends_within(1s)) return;
    process.signal(SIGINT);  // Has a temporary mount give up on its changes.
  }
  ADD_FAILURE() << "process " << id << " had to be killed";
  process.signal(SIGKILL);
  process.ends_within(kPatience);
}

/// Whether a list that the kernel keeps of a process ("cmdline", "environ") holds `entry`.
bool lists(int id, std::string_view list, std::string_view entry) {
  const auto entries = platform::read_file(fmt::format("/proc/{}/{}", id, list)).value_or("");
  return ('\0' + entries).contains('\0' + std::string(entry) + '\0');
}

std::string succeeded(const Outcome& outcome) {
  if (outcome.code == 0) return outcome.out;
  throw std::runtime_error(fmt::format("exit code {}: {}", outcome.code, outcome.err));
}

}  // namespace

Machine::Machine(dev_service::Service& service) : service_(service) {
  must(platform::create_private_folders(temporary_folder()));
}

Machine::~Machine() {
  // A client may start a daemon with its last breath.
  for (auto left = processes(); !left.empty(); left = processes()) {
    std::ranges::for_each(left, end_process);
  }
  children_.clear();
  fail_on_sanitizer_reports();
}

Path Machine::folder(const Path& name) const {
  must(platform::create_private_folders(home_ / name));
  return home_ / name;
}

Command Machine::command(const Arguments& arguments) const {
  Command command{.arguments = {VANTORELL_EXECUTABLE}, .folder = home()};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.environment = {
      {"HOME", home()},       {"TMPDIR", temporary_folder()},
      {"XDG_CACHE_HOME", ""}, {"XDG_CONFIG_HOME", ""},
      {"XDG_DATA_HOME", ""},  {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"no_proxy", "*"},      {"VANTORELL_API_HOST", service_.address()},
  };
  // A detached daemon has no standard error, so reports go to files. Undefined behaviour is only
  // ever told on standard error, but the abort that follows it is reported like any other.
  for (const auto& [variable, setting] :
       {std::pair("ASAN_OPTIONS", "handle_abort=1"), std::pair("TSAN_OPTIONS", "handle_abort=1"),
        std::pair("UBSAN_OPTIONS", "abort_on_error=1")}) {
    command.environment[variable] =
        fmt::format("{} {} log_path={}", platform::environment_variable(variable).value_or(""),
                    setting, reports_ / "report");
  }
  return command;
}

std::string Machine::output_of(const Arguments& arguments) const {
  return succeeded(run(arguments));
}

dev_service::Key Machine::approve(Child& pairing, const dev_service::Grant& grant) {
  await_saying(pairing, "Waiting for approval");
  return service_.approve(service_.await_pairing(), grant);
}

dev_service::Key Machine::login(const dev_service::Grant& grant) {
  Child pairing(command({"login", grant.id_tag}));
  auto key = approve(pairing, grant);
  succeeded(pairing.wait());
  logged_in_ = true;
  return key;
}

Path Machine::mount(std::string_view mode, const Path& name) {
  if (!logged_in_) login();
  auto mountpoint = folder(name);
  output_of({"mount", "--persist", "--mode", std::string(mode), std::string(dev_service::kIdentity),
             mountpoint});
  return mountpoint;
}

Child& Machine::mount_temporarily(const Path& mountpoint, const dev_service::Grant& grant) {
  auto& mount = start(command({"mount", grant.id_tag, mountpoint}));
  approve(mount, grant);
  await_saying(mount, "Press Ctrl-C to unmount");
  return mount;
}

bool Machine::daemon_running() const { return !daemons().empty(); }

int Machine::daemon_id() const {
  std::vector<int> found;
  if (!eventually([&] { return (found = daemons()).size() == 1; })) {
    throw std::runtime_error(fmt::format("{} daemons are running", found.size()));
  }
  return found.front();
}

void Machine::stop_daemon(int signal) const {
  const Process daemon(daemon_id());
  daemon.signal(signal);
  if (!daemon.ends_within(2 * kPatience)) throw std::runtime_error("the daemon did not end");
}

/// Those that run the built executable with this home folder.
std::vector<int> Machine::processes() const {
  const auto executable = std::filesystem::canonical(VANTORELL_EXECUTABLE);
  std::vector<int> found;
  for (const Path& entry : must(platform::list_folder("/proc"))) {
    const auto id = base::parse_decimal<int>(entry.filename().string());
    std::error_code ended;
    if (id && std::filesystem::read_symlink(entry / "exe", ended) == executable &&
        lists(*id, "environ", "HOME=" + home().string())) {
      found.push_back(*id);
    }
  }
  return found;
}

std::vector<int> Machine::daemons() const {
  auto found = processes();
  std::erase_if(found, [](int id) { return !lists(id, "cmdline", "daemon"); });
  return found;
}

void Machine::fail_on_sanitizer_reports() const {
  for (const auto& name : names_in(reports_.path())) ADD_FAILURE() << read_file(reports_ / name);
}

void await_saying(Child& child, std::string_view text) {
  const auto said = [&] { return child.err().contains(text); };
  if (!eventually([&] { return said() || !child.running(); }) || !said()) {
    throw std::runtime_error(fmt::format("expected \"{}\", but got:\n{}", text, child.err()));
  }
}

}  // namespace support
