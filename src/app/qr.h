#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/failure.h"

// What a pairing shows to the person who approves it.
namespace vantorell::qr {

/// A QR code with its quiet zone: a square of dark and light modules.
class Symbol {
 public:
  /// The smallest standard code that holds `payload` at error-correction level M.
  static Result<Symbol> encode(std::string_view payload);

  /// Modules on a side, the quiet zone included.
  int size() const { return size_; }

  /// Both count from the corner of the quiet zone, and are below `size()`.
  bool dark(int column, int row) const { return dark_[row * size_ + column]; }

 private:
  explicit Symbol(int size) : size_(size), dark_(size * size) {}

  int size_;
  std::vector<bool> dark_;
};

/// The symbol in block characters, two rows to a line. The light modules are inked, so that it
/// reads dark on light where the background is dark.
std::string render(const Symbol& symbol);

/// A verification code as people read it: "123 456".
std::string group(std::string_view code);

/// Shows a pairing on standard error.
void print(std::string_view payload, std::string_view approve_url, std::string_view code);

}  // namespace vantorell::qr
