// Records operations in the given folder until it is killed, and prints a line for each. An
// operation's name is the size of its content and the seed that the content is made from.

#include <cstdio>

#include "core/store/journal.h"
#include "support/files.h"
#include "support/must.h"

int main(int /*count*/, char** arguments) {
  using namespace vantorell_desktop_core;
  using support::must;

  const Path home = arguments[1];
  const auto db = must(db::Db::open(home / "meta.sqlite"));
  const auto journal = must(journal::Journal::make(db, home / "staged"));
  for (std::size_t size = 100'000;; ++size) {
    const auto source = support::write_file(home / "source", support::noise(size, size));
    fmt::print("{}\n", must(journal->enqueue({.name = std::to_string(size)}, source)));
    std::fflush(stdout);
  }
}
