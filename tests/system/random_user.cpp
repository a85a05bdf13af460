/*
 * Plays one person's random file work with plain system calls, and records in the shared map which
 * contents were written and who displaced them. An action draws an item and a place from the
 * seeded story, performs the operation, and reports through told, whether it succeeded or not.
 * Operations that replace or delete something look at it first, and credit the displacement only
 * after success. New sizes come from the number of records, so removing a record would give two
 * contents the same size.
 */
#include "system/random_user.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace support {
namespace {

using platform::File;

// A repeated name is drawn more often: a.txt with 2 chances in 7, x with 1. As x is also a folder
// name, files and folders can collide.
constexpr std::array kFileNames{"a.txt", "a.txt", "b.txt", "b.txt", "c.txt", "A.txt", "x"};
constexpr std::array kFolderNames{"d", "d", "e", "e", "x"};

/// The size of the first content. Each later one is a byte longer.
constexpr std::size_t kFirstSize = 100;

std::vector<Path> items_in(const Path& folder) {
  return platform::list_folder(folder).value_or(std::vector<Path>{});
}

void add_to(Listing& listing, const Path& folder, const std::string& prefix) {
  for (const Path& item : items_in(folder)) {
    // lstat does not follow links, so a link to nowhere is still listed and a link to a folder is
    // not entered.
    struct stat status{};
    if (::lstat(item.c_str(), &status) != 0) continue;
    const auto path = prefix + item.filename().string();
    if (S_ISDIR(status.st_mode)) {
      listing[path + "/"] = 0;
      add_to(listing, item, path + "/");
    } else {
      listing[path] = static_cast<std::size_t>(status.st_size);
    }
  }
}

}  // namespace

Listing listing_of(const Path& folder) {
  Listing listing;
  add_to(listing, folder, "");
  return listing;
}

void RandomUser::move_in() {
  for (const auto* folder : {"d", "d/e", "e"}) make_folder(folder);
  for (const auto* file : {"a.txt", "d/a.txt", "d/e/b.txt", "e/b.txt"}) write(file);
}

void RandomUser::act() {
  const auto file = existing(Kind::File);
  const auto folder = existing(Kind::Folder);
  // With neither file nor folder, 0 to 13 writes a file and 14 to 19 makes a folder, so an empty
  // place fills up again.
  const auto choice = story_.below(20);
  if (choice < 11 && file) {
    use_file(*file);
  } else if (choice < 14) {
    write(any_place(Kind::File));
  } else if (choice < 16 || !folder) {
    make_folder(any_place(Kind::Folder));
  } else if (choice < 18) {
    rename(*folder, place_for(*folder, Kind::Folder));
  } else {
    remove(*folder);
  }
}

void RandomUser::rescue(const Path& item) {
  const Path from = folder_ / item;
  // The number rises even when the rescue fails, so this user never tries the same name twice.
  const Path to = folder_ / fmt::format("{} {}", name_, ++rescues_);
  // A file that has lost its entry would stay local under any name. Its copy does not.
  const bool rescued = platform::is_folder(from)
                           ? platform::rename_path(from, to).has_value()
                           : platform::copy_file(from, to) && platform::remove_file(from);
  told(rescued, fmt::format("rescues {} as {}", item, to.filename()));
}

void RandomUser::use_file(const Path& file) {
  switch (story_.below(10)) {
    case 0: return read(file);
    case 1: return append(file);
    case 2: return remove(file);
    case 3:
    case 4:
    case 5: rename(file, place_for(file, Kind::File)); return;
    default: return save(file);
  }
}

std::optional<Path> RandomUser::existing(Kind kind) {
  std::vector<Path> items;
  for (const auto& [path, size] : listing_of(folder_)) {
    if (path.ends_with('/') == (kind == Kind::Folder)) items.push_back(item_at(path));
  }
  // Picking from nothing would divide by zero.
  if (items.empty()) return std::nullopt;
  return story_.pick(items);
}

Path RandomUser::any_place(Kind kind) {
  const Path folder = story_.one_in(4) ? Path() : existing(Kind::Folder).value_or(Path());
  return folder / (kind == Kind::File ? story_.pick(kFileNames) : story_.pick(kFolderNames));
}

/// Another name, another folder, or both.
Path RandomUser::place_for(const Path& item, Kind kind) {
  Path place = any_place(kind);
  // Each outcome has one chance in three. For d/a.txt and a drawn e/b.txt they are d/b.txt,
  // e/a.txt and e/b.txt. The result may equal the item itself, which rename turns down.
  if (story_.one_in(3)) return item.parent_path() / place.filename();
  return story_.one_in(2) ? place.parent_path() / item.filename() : place;
}

/// In one of the ways that editors have.
void RandomUser::save(const Path& file) {
  const Path fresh = file.string() + ".new";
  const Path backup = file.string() + ".old";
  switch (story_.below(5)) {
    case 0: write(file); break;
    case 1:
      if (write(fresh)) rename(fresh, file);
      break;
    case 2:
      remove(file);
      write(file);
      break;
    case 3:
      if (rename(file, backup) && write(file) && story_.one_in(2)) remove(backup);
      break;
    default:
      if (write(fresh) && rename(file, backup) && rename(fresh, file)) remove(backup);
  }
}

bool RandomUser::write(const Path& file) {
  const auto before = look_at(file);
  // If nothing was seen, O_EXCL makes the open fail on a file that came meanwhile, instead of
  // wiping a content that nobody would be credited with displacing.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (before.absent ? O_EXCL : O_TRUNC);
  const File opened(::open((folder_ / file).c_str(), flags, S_IRUSR | S_IWUSR));
  const bool is_open = opened.handle() != -1;
  // O_TRUNC has already emptied the file, so its old content is displaced even if the write below
  // fails.
  if (is_open) displace(before);
  return told(
      is_open && write_next(opened, ""),
      fmt::format("writes {} to {} over {}", kFirstSize + saved_.size(), file, before.size));
}

void RandomUser::append(const Path& file) {
  const File opened(::open((folder_ / file).c_str(), O_WRONLY | O_CLOEXEC));
  // An unknown size counts as 0, which no record has, as sizes start at 100. The iterator stays
  // valid when write_next inserts, since a std::map keeps its nodes in place.
  const auto before = saved_.find(opened.size().value_or(0));
  if (before == saved_.end()) return;
  const auto what =
      fmt::format("appends to {}, from {} to {}", file, before->first, kFirstSize + saved_.size());
  if (told(write_next(opened, before->second.bytes), what))
    before->second.displaced_by.insert(name_);
}

void RandomUser::read(const Path& file) {
  const auto bytes = platform::read_file(folder_ / file);
  if (!told(bytes.has_value(), fmt::format("reads {}", file)) || bytes->empty()) return;
  const auto saved = saved_.find(bytes->size());
  EXPECT_TRUE(saved != saved_.end() && saved->second.bytes == *bytes)
      << file << " holds what nobody saved: " << *bytes;
}

bool RandomUser::rename(const Path& from, const Path& to) {
  if (from == to) return false;
  const auto before = look_at(to);
  // renameat2 can refuse an existing target in the same step as the rename, so what appears after
  // the look is not replaced unseen.
  const bool renamed =
      ::renameat2(AT_FDCWD, (folder_ / from).c_str(), AT_FDCWD, (folder_ / to).c_str(),
                  before.absent ? RENAME_NOREPLACE : 0) == 0;
  if (renamed) displace(before);
  return told(renamed, fmt::format("renames {} to {} over {}", from, to, before.size));
}

void RandomUser::make_folder(const Path& folder) {
  told(::mkdir((folder_ / folder).c_str(), S_IRWXU) == 0, fmt::format("makes {}/", folder));
}

void RandomUser::remove(const Path& item) {
  // std::remove deletes only empty folders, so the contents go first, each with its own look and
  // line in the story.
  for (const Path& inside : items_in(folder_ / item)) remove(item / inside.filename());
  const auto before = look_at(item);
  const bool removed = std::remove((folder_ / item).c_str()) == 0;
  if (removed) displace(before);
  told(removed, fmt::format("deletes {} with {}", item, before.size));
}

RandomUser::Sighting RandomUser::look_at(const Path& file) const {
  const Path path = folder_ / file;
  Sighting sighting{.file = File::open(path)};
  // Without a daemon, a file that has no data is a link to nowhere.
  std::error_code ignored;
  sighting.absent = !sighting.file && !std::filesystem::is_symlink(path, ignored);
  if (sighting.file && platform::is_file(path)) sighting.size = sighting.file->size().value_or(0);
  return sighting;
}

void RandomUser::displace(const Sighting& sighting) {
  // Folders and empty files have size 0, for which there is no record, so they are passed over.
  if (saved_.contains(sighting.size)) saved_[sighting.size].displaced_by.insert(name_);
}

/// Makes the next content of a file that holds `start`.
bool RandomUser::write_next(const File& file, std::string start) {
  const auto size = kFirstSize + saved_.size();
  const auto offset = start.size();
  auto bytes = std::move(start) + fmt::format("{} by {} ", size, name_);
  // With 7 records the next size is 107: after a start of 100 bytes the text is cut to the 7 bytes
  // "107 by ", while a new file is padded with dots.
  bytes.resize(size, '.');
  if (!file.write_at(offset, std::string_view(bytes).substr(offset))) return false;
  saved_[size] = {.bytes = std::move(bytes), .writer = name_};
  return true;
}

bool RandomUser::told(bool succeeded, std::string_view what) {
  const auto reason = std::generic_category().message(errno);
  story_.tell(name_, succeeded ? std::string(what) : fmt::format("({}: {})", what, reason));
  return succeeded;
}

}  // namespace support
