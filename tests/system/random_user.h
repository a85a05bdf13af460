#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "support/files.h"
#include "system/story.h"

namespace support {

/// A content that somebody has saved.
struct Saved {
  std::string bytes;
  std::string writer;
  std::set<std::string> displaced_by;  ///< Who had it before them, and replaced or deleted it.
};

/// No two contents have the same size. So the size tells what a file holds, without a download that
/// would change the course of things.
using SavedBySize = std::map<std::size_t, Saved>;

/// What a folder shows, by relative path: each file with its size, and each folder as "name/".
using Listing = std::map<std::string, std::size_t>;

/// Leaves out what vanishes meanwhile.
Listing listing_of(const Path& folder);

/// The item that a path of a listing stands for.
inline Path item_at(const std::string& path) {
  return path.ends_with('/') ? Path(path).parent_path() : Path(path);
}

/// Somebody who works at random in a folder, with so few names that they keep colliding. What fails
/// is told and otherwise taken in stride, since files come and go under their hands.
class RandomUser {
 public:
  RandomUser(std::string name, Path folder, Story& story, SavedBySize& saved)
      : name_(std::move(name)), folder_(std::move(folder)), story_(story), saved_(saved) {}

  /// Makes a few folders and files to begin with.
  void move_in();

  /// Does one thing that a person or a program would do.
  void act();

  /// Makes a new item of one that is kept local, under a name that nobody else uses.
  void rescue(const Path& item);

 private:
  enum class Kind { File, Folder };

  /// The file at a path, held open so that it cannot be given other content unseen.
  struct Sighting {
    base::Result<platform::File> file;
    std::size_t size = 0;
    bool absent = false;  ///< Then nothing that comes meanwhile may be replaced.
  };

  std::optional<Path> existing(Kind kind);
  void use_file(const Path& file);
  Path any_place(Kind kind);
  Path place_for(const Path& item, Kind kind);
  void save(const Path& file);

  bool write(const Path& file);
  void append(const Path& file);
  void read(const Path& file);
  bool rename(const Path& from, const Path& to);
  void make_folder(const Path& folder);
  void remove(const Path& item);

  Sighting look_at(const Path& file) const;
  void displace(const Sighting& sighting);
  bool write_next(const platform::File& file, std::string start);
  bool told(bool succeeded, std::string_view what);

  const std::string name_;
  const Path folder_;
  Story& story_;
  SavedBySize& saved_;
  int rescues_ = 0;
};

}  // namespace support
