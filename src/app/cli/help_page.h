#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::cli {

/// The help of one command.
struct HelpPage {
  struct Item {
    std::string term;
    std::string meaning;
  };

  /// Wrapped at `width` columns, if given. A list without items is left out.
  std::string text(std::optional<std::size_t> width) const;

  std::string about;
  std::string usage;
  std::vector<Item> commands;
  std::vector<Item> arguments;
  std::vector<Item> options;
};

}  // namespace vantorell::cli
