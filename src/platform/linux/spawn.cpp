#include "platform/linux/spawn.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "platform/linux/system_call.h"

namespace platform {
namespace {

/// The outcome of a posix_spawn function, which returns its error number.
Result<void> spawn_checked(int error) {
  if (error != 0) return system_error(error);
  return {};
}

Result<void> leave_files_behind(posix_spawn_file_actions_t* actions, const File* output) {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    TRY(spawn_checked(::posix_spawn_file_actions_addopen(actions, stream, "/dev/null", O_RDWR, 0)));
  }
  if (output != nullptr) {
    TRY(spawn_checked(
        ::posix_spawn_file_actions_adddup2(actions, output->handle(), STDOUT_FILENO)));
  }
  TRY(spawn_checked(::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1)));
  // Ours may be in a mount, which the program would keep busy for as long as it runs.
  return spawn_checked(::posix_spawn_file_actions_addchdir_np(actions, "/"));
}

void leave_session_behind(posix_spawnattr_t* attributes) {
  sigset_t signals;
  ::sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(attributes, &signals);
  ::sigfillset(&signals);
  ::posix_spawnattr_setsigdefault(attributes, &signals);
  ::posix_spawnattr_setflags(attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

Result<pid_t> spawn(std::vector<std::string> arguments, const File* output) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  const base::ScopeExit destroy([&] {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  });
  TRY(leave_files_behind(&actions, output));
  leave_session_behind(&attributes);

  pid_t child = 0;
  TRY(spawn_checked(::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ)));
  return child;
}

bool reap(pid_t child) {
  int status = 0;
  return system_call([&] { return ::waitpid(child, &status, 0); }) && status == 0;
}

}  // namespace platform
