#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"

// What a program with a window asks of the user's desktop.
namespace platform::desktop {

/// Shows a folder, given by its absolute path, in the file manager or an address in the browser.
/// Does not wait for either, nor learn whether there is one.
base::Result<void> open(const std::string& target);

/// Lets the user choose a folder, and waits for that. None if they decline, if the desktop has no
/// such dialog, or if `stop` came, which closes it.
std::optional<base::Path> pick_folder(std::stop_token stop);

enum class FontWeight { Regular, Medium };

/// The file of the installed font that suits a window best, of those that have `characters`.
std::optional<base::Path> find_font(FontWeight weight, std::u32string_view characters = {});

/// A process cannot go on once it has lost its display, as it does when the user logs out. This
/// has the window's thread call `last_words` then, which must not use the display.
void on_display_lost(std::function<void()> last_words);

}  // namespace platform::desktop
