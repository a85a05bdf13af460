/*
 * Compares a folder mounted by a `ScriptedProvider` with plain files beside it in the same
 * temporary folder. Creating, listing and reading again are each set against the plain files,
 * while the last measurement sets two sizes of mounted folder against each other. Each measurement
 * builds a provider of its own, so no entries carry over between rows.
 */
#include <fcntl.h>
#include <unistd.h>

#include "base/units.h"
#include "harness.h"
#include "platform/file.h"
#include "platform/placeholders/scripted_provider.h"
#include "support/child.h"
#include "support/must.h"

namespace bench {
namespace {

using namespace support;
using platform::File;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 5;

std::string file_name(int number) { return fmt::format("document-{}.txt", number); }

// Returns the path so that the call fits inside a timed expression, where making the folder counts
// as part of the cost.
Path new_folder(const Path& path) {
  must(platform::create_private_folders(path));
  return path;
}

/// Starts with nothing left to write, so that no measurement pays for an earlier one.
Seconds timed_alone(const auto& work) {
  ::sync();
  return timed(work);
}

void create_empty_files(const Path& folder, int count) {
  for (int i = 0; i < count; ++i) must(File::open(folder / file_name(i), File::Mode::Write));
}

// `first` keeps labels distinct across folders: the third folder passes 2000 and gets the numbers
// 2000 to 2999.
void create_placeholders(ScriptedProvider& provider, const Path& folder, int first) {
  for (int i = 0; i < kFilesPerFolder; ++i) {
    const cloud::Label label{fmt::format("entry-{:030}", first + i),
                             fmt::format("content-{:028}", first + i)};
    must(provider.root().create(folder / file_name(i),
                                {.size = base::kMiB, .time = ScriptedProvider::kTime}, label));
  }
}

Seconds time_find(const Path& folder) {
  // Printing the size makes `find` ask for the metadata of each file, not just for the names in
  // the folder.
  return timed([&] { support::run({.arguments = {"find", folder, "-printf", "%s"}}); });
}

void large_tree() {
  const TempFolder temp;
  ScriptedProvider provider(temp / "mounted");
  Seconds ours{};
  Seconds plain{};
  // Folder by folder, so that both meet the disk in the same mood.
  for (int i = 0; i < kFolders; ++i) {
    const auto name = std::to_string(i);
    plain += timed([&] { create_empty_files(new_folder(temp / "plain" / name), kFilesPerFolder); });
    ours += timed(
        [&] { create_placeholders(provider, provider.add_folder(name), i * kFilesPerFolder); });
  }
  report("create 100,000 placeholders / empty files", ours, plain, 2);

  ::sync();
  const auto again = [](const Path& folder) {
    return median_of(kRounds, [&] { return time_find(folder); });
  };
  const auto baseline = again(temp / "plain");
  // Taken once and before the next row, since only one pass can be the first. The baseline is a
  // median of repeated passes.
  report("find over 100,000 placeholders, first time / plain", time_find(temp / "mounted"),
         baseline, 15);
  report("find over 100,000 placeholders, again / plain", again(temp / "mounted"), baseline, 15);
}

Seconds time_reading_again(const std::vector<Path>& paths) {
  std::vector<char> buffer(128 * base::kKiB);
  const auto read_all = [&] {
    for (const auto& path : paths) {
      const auto file = must(File::open(path));
      for (std::uint64_t at = 0, size = must(file.size()); at < size;) {
        at += must(file.read_at(at, buffer));
      }
    }
  };
  // An unmeasured first pass, so that the rounds below time only content that has been read
  // before.
  read_all();
  ::sync();
  return median_of(kRounds, [&] { return timed(read_all); });
}

void reading_again(std::string_view what, int count, std::size_t size, double target) {
  const TempFolder temp;
  ScriptedProvider provider(temp / "mounted");
  const auto content = noise(size);
  std::vector<Path> ours;
  std::vector<Path> plain;
  for (int i = 0; i < count; ++i) {
    ours.push_back(provider.add(file_name(i), content));
    plain.push_back(write_file(temp / "plain" / file_name(i), content));
  }
  report(what, time_reading_again(ours), time_reading_again(plain), target);
}

void creating_in_one_folder() {
  const TempFolder temp;
  ScriptedProvider provider(temp / "mounted");
  int folders = 0;
  // The counter is shared by both calls in the report below, whose order C++ leaves open; a round
  // gets an unused folder name whichever runs first.
  const auto create = [&](int count) {
    return median_of(3, [&] {
      const auto folder = provider.add_folder(std::to_string(++folders));
      return timed_alone([&] { create_empty_files(folder, count); });
    });
  };
  // Ten times as many files may take up to twelve times as long, so a cost per file that grows
  // with the folder misses the target.
  report("create 10,000 files in one mounted folder / 1,000", create(10'000), create(1000), 12);
}

}  // namespace

void run() {
  large_tree();
  reading_again("read a downloaded 512 MiB file again / plain", 1, 512 * base::kMiB, 1.5);
  reading_again("read 1,000 downloaded small files again / plain", 1000, 4 * base::kKiB, 10);
  creating_in_one_folder();
}

}  // namespace bench
