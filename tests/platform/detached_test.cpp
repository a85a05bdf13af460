/*
 * Starts programs that are to live on their own and inspects them through /proc: open files,
 * working directory, session, and whether anything remains after they end. A program that cannot
 * be found is reported to the caller.
 */
#include "platform/detached.h"

#include <csignal>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "platform/file.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/must.h"

namespace platform {
namespace {

using support::must;

TEST(Detached, ProgramTakesNothingOfOursAlongAndLeavesNoZombie) {
  const support::TempFolder folder;
  // Opened without O_CLOEXEC, so a started program would inherit it unless something prevents
  // that.
  const File inheritable(::open(folder.path().c_str(), O_RDONLY));
  const auto gate = folder / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);

  // It waits for ever to open the FIFO.
  must(start_detached("/bin/cat", {gate}));
  const int child = std::stoi(support::read_file("/proc/thread-self/children"));
  base::ScopeExit end_it([&] { ::kill(child, SIGKILL); });

  const Path process = fmt::format("/proc/{}", child);
  // Just the three standard streams remain.
  EXPECT_TRUE(support::eventually([&] { return support::names_in(process / "fd").size() == 3; }));
  EXPECT_EQ(std::filesystem::read_symlink(process / "fd/2"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(process / "cwd"), "/");
  EXPECT_EQ(::getsid(child), child);

  ::kill(child, SIGPIPE);  // Tests ignore it.
  // A zombie keeps its /proc entry, so the entry vanishes only once the child has been reaped.
  ASSERT_TRUE(support::eventually([&] { return !path_exists(process); }));
  // The id may now belong to another process, which the kill must not hit.
  end_it.dismiss();
}

TEST(Detached, MissingProgramIsAnError) {
  EXPECT_EQ(start_detached("/no/such/program", {}).error().kind(), base::IoError::Kind::NotFound);
}

}  // namespace
}  // namespace platform
