#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "support/child.h"

namespace support {

/// An X server of its own, just big enough for the window, and a user who sits at it. What cannot
/// be done throws.
class Display {
 public:
  Display();
  ~Display() { shut_down(); }

  /// `command`, drawing here in software.
  Command showing(Command command) const;

  void type(const std::string& text) const;
  /// As xdotool names them: "Return", "shift+Tab".
  void press(std::initializer_list<std::string> keys) const;
  void click(int x, int y) const;

  /// Waits until some pixel has this colour, given as in 0xRRGGBB.
  void await_colour(std::uint32_t colour) const;

  /// Waits until a QR code can be read off the screen.
  std::string scan_qr_code() const;

  /// As when the user logs out.
  void shut_down();

 private:
  void xdotool(std::vector<std::string> arguments) const;
  std::string screenshot() const;

  const TempFolder files_;
  Child server_;
  std::string name_;
};

}  // namespace support
