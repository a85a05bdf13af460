#pragma once

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/gui/theme.h"
#include "base/path.h"

struct ImFont;

namespace vantorell::gui {

enum class Face { Regular, Medium, Large };

/// The window's fonts. The toolkit draws from a texture of glyphs that is made beforehand, and all
/// of Unicode is too much for that, so glyphs are added as texts turn out to need them.
class Fonts {
 public:
  explicit Fonts(theme::Scale px);

  /// The font in which to draw `text`. What it lacks of it, it has after the next `update`.
  ImFont* for_text(Face face, std::string_view text);

  /// Call it before each frame.
  void update();

 private:
  void add(const std::optional<base::Path>& file, const std::optional<base::Path>& fallback,
           float points);

  const theme::Scale px_;
  const std::optional<base::Path> regular_;
  const std::optional<base::Path> medium_;
  std::set<char32_t> extra_;           ///< What has been shown beyond the usual characters.
  std::vector<std::uint16_t> ranges_;  ///< The toolkit keeps pointing at them.
  bool stale_ = true;
};

/// `text` in lines no wider than `width`. They break after a blank or a slash where there is one.
std::vector<std::string_view> wrap(std::string_view text, const ImFont& font, float width);

float width_of(std::string_view text, const ImFont& font);

}  // namespace vantorell::gui
