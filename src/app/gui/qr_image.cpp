/*
 * Encodes a payload as a QR symbol and enlarges it to RGBA pixels, with the same whole number of
 * pixels for each module.
 */
#include "app/gui/qr_image.h"

#include <algorithm>

#include "app/qr.h"

namespace vantorell::gui {
namespace {

constexpr int kLargestSide = 264;
constexpr std::uint8_t kFull = 255;

}  // namespace

Result<QrImage> QrImage::make(std::string_view payload) {
  const auto symbol = TRY(qr::Symbol::encode(payload));
  // A symbol of 41 modules gets 264 / 41 = 6 pixels for each, a side of 246. Above 264 modules the
  // scale stays at 1.
  QrImage image{.modules = symbol.size(), .scale = std::max(1, kLargestSide / symbol.size())};
  for (int y = 0; y < image.side(); ++y) {
    for (int x = 0; x < image.side(); ++x) {
      const std::uint8_t light = symbol.dark(x / image.scale, y / image.scale) ? 0 : kFull;
      image.rgba.insert(image.rgba.end(), {light, light, light, kFull});
    }
  }
  return image;
}

}  // namespace vantorell::gui
