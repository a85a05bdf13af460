/*
 * Starts a program through env(1) with its output going to files, so a full pipe can never block
 * it and the output can be read while it runs. `running` collects the exit status once and keeps
 * it in `code_`, and `wait` polls that. An empty `code_` means that the process id is still ours.
 */
#include "support/child.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "support/eventually.h"

namespace support {
namespace {

/// The command as arguments of env(1). It changes the folder after the start, so a folder inside
/// one of our own mounts cannot block the spawning thread.
std::vector<std::string> env_arguments(const Command& command) {
  // Ignored signals survive an exec, and the test's main ignores SIGPIPE; this gives the child the
  // defaults back.
  std::vector<std::string> words = {"env", "--default-signal"};
  if (!command.folder.empty()) words.push_back("--chdir=" + command.folder.string());
  for (const auto& [name, value] : command.environment) words.push_back(name + "=" + value);
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  return words;
}

}  // namespace

Child::Child(const Command& command) {
  auto words = env_arguments(command);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const base::ScopeExit destroy([&] { posix_spawn_file_actions_destroy(&actions); });
  const auto redirect = [&](int stream, const Path& path) {
    posix_spawn_file_actions_addopen(&actions, stream, path.c_str(), O_RDWR | O_CREAT, 0600);
  };
  redirect(STDIN_FILENO, "/dev/null");
  redirect(STDOUT_FILENO, output_ / "out");
  redirect(STDERR_FILENO, output_ / "err");

  // This fails only if env cannot be started. If env does not find the program, it ends with 127,
  // which `wait` returns as the code.
  if (const int error = posix_spawnp(&id_, argv[0], &actions, nullptr, argv.data(), environ)) {
    throw std::system_error(error, std::system_category(), command.arguments.front());
  }
}

Child::~Child() {
  // Once reaped, the id may belong to another process, so it is neither killed nor waited for.
  if (code_) return;
  signal(SIGKILL);
  ::waitpid(id_, nullptr, 0);
}

void Child::signal(int number) const {
  if (!code_) ::kill(id_, number);
}

bool Child::running() {
  constexpr int kSignalled = 128;
  if (int status = 0; !code_ && ::waitpid(id_, &status, WNOHANG) == id_) {
    // A child ended by SIGKILL, which is 9, gives 128 + 9 = 137.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
  }
  return !code_;
}

Outcome Child::wait() {
  if (!eventually([this] { return !running(); }, 2 * kPatience)) {
    throw std::runtime_error("the program did not end; it wrote:\n" + err());
  }
  return {*code_, out(), err()};
}

}  // namespace support
