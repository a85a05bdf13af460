/*
 * Turns a payload into a QR symbol and prints it as text, with the link and code to approve by.
 * Encoding copies the encoder's modules into a larger square with a light border, and rendering
 * packs two rows of that square into each line of text. If encoding fails, the error is printed
 * and the link and code still follow.
 */
#include "app/qr.h"

#include <cerrno>

#include <qrencode.h>

#include "base/owned.h"
#include "base/say.h"
#include "base/text.h"

namespace vantorell::qr {
namespace {

constexpr int kQuietZone = 4;

using Encoded = base::Owned<QRcode, QRcode_free>;

Encoded run_encoder(const std::string& payload) {
  constexpr int kSmallestVersion = 0;
  constexpr int kKeepCase = 1;
  // The encoder mixes its denser modes in only for text, which a NUL would cut short.
  if (payload.contains('\0')) {
    // The size is passed along here, so bytes after a NUL are encoded too.
    return Encoded(QRcode_encodeData(static_cast<int>(payload.size()),
                                     reinterpret_cast<const unsigned char*>(payload.data()),
                                     kSmallestVersion, QR_ECLEVEL_M));
  }
  return Encoded(
      QRcode_encodeString(payload.c_str(), kSmallestVersion, QR_ECLEVEL_M, QR_MODE_8, kKeepCase));
}

std::string_view block(bool top, bool bottom) {
  if (top) return bottom ? "█" : "▀";
  return bottom ? "▄" : " ";
}

}  // namespace

Result<Symbol> Symbol::encode(std::string_view payload) {
  const auto encoded = run_encoder(std::string(payload));
  if (!encoded) {
    return fail("{}", errno == ERANGE ? "data too long" : std::generic_category().message(errno));
  }

  const int width = encoded->width;
  Symbol symbol(width + 2 * kQuietZone);
  for (int row = 0; row < width; ++row) {
    for (int column = 0; column < width; ++column) {
      const bool dark = (encoded->data[row * width + column] & 1) != 0;
      // The border shifts both coordinates: with a width of 21 the size is 29, and module (0, 0)
      // lands at index 4 * 29 + 4 = 120.
      symbol.dark_[(row + kQuietZone) * symbol.size_ + column + kQuietZone] = dark;
    }
  }
  return symbol;
}

// Light modules are inked and dark ones left blank, so the symbol reads properly on a dark
// terminal. QR widths are odd, and so is the size with its border: the last line has no lower row,
// and the bound in `inked` leaves that half blank. A size of 29 gives 15 lines.
std::string render(const Symbol& symbol) {
  const auto inked = [&](int column, int row) {
    return row < symbol.size() && !symbol.dark(column, row);
  };
  std::string text;
  for (int row = 0; row < symbol.size(); row += 2) {
    if (row > 0) text += '\n';
    for (int column = 0; column < symbol.size(); ++column) {
      text += block(inked(column, row), inked(column, row + 1));
    }
  }
  return text;
}

// Splits the code for reading: `123456` becomes `123 456`. If the first cut comes out shorter than
// three bytes, the code is returned unchanged.
std::string group(std::string_view code) {
  constexpr std::size_t kFirstGroup = 3;
  const auto first = base::cut_utf8(code, kFirstGroup);
  if (first.size() < kFirstGroup) return std::string(code);
  return fmt::format("{} {}", first, code.substr(kFirstGroup));
}

void print(std::string_view payload, std::string_view approve_url, std::string_view code) {
  if (const auto symbol = Symbol::encode(payload)) {
    base::say(render(*symbol));
  } else {
    base::say("cannot render QR code: {}", symbol.error());
  }
  base::say("Scan with the Vantorell app on your phone, or open in a browser:\n  {}", approve_url);
  base::say("Verification code: {}", group(code));
  base::say("Waiting for approval (expires in 5 min, Ctrl-C to cancel)…");
}

}  // namespace vantorell::qr
