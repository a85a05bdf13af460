#include "app/cli/help_page.h"

#include <algorithm>
#include <limits>
#include <ranges>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"

namespace vantorell::cli {
namespace {

/// `lead` and then `words`, whose further lines are indented to stand under their first.
std::string paragraph(std::string_view lead, std::string_view words, std::size_t width) {
  std::string text(lead);
  std::size_t column = lead.size();
  for (const auto word : std::views::split(words, ' ')) {
    if (column > lead.size()) {
      const bool fits = column + 1 + word.size() <= width;
      text += fits ? " " : '\n' + std::string(lead.size(), ' ');
      column = fits ? column + 1 : lead.size();
    }
    text.append(word.begin(), word.end());
    column += word.size();
  }
  return std::string(base::trim_end(text));
}

std::string section(std::string_view title, std::span<const HelpPage::Item> items,
                    std::size_t width) {
  if (items.empty()) return {};
  const auto widest = std::ranges::max(
      items | std::views::transform([](const auto& item) { return item.term.size(); }));
  auto text = fmt::format("\n\n{}:", title);
  for (const auto& [term, meaning] : items) {
    text += '\n' + paragraph(fmt::format("  {:{}}  ", term, widest), meaning, width);
  }
  return text;
}

}  // namespace

std::string HelpPage::text(std::optional<std::size_t> width) const {
  const auto columns = width.value_or(std::numeric_limits<std::size_t>::max());
  return fmt::format("{}\n\nUsage: {}{}{}{}", paragraph("", about, columns), usage,
                     section("Commands", commands, columns),
                     section("Arguments", arguments, columns),
                     section("Options", options, columns));
}

}  // namespace vantorell::cli
