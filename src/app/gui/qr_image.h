#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/failure.h"

namespace vantorell::gui {

/// A QR code as a square picture, black on white, with its quiet zone.
struct QrImage {
  static Result<QrImage> make(std::string_view payload);

  int side() const { return modules * scale; }

  int modules = 0;                 ///< On a side.
  int scale = 0;                   ///< Pixels on the side of a module.
  std::vector<std::uint8_t> rgba;  ///< Row by row, from the top.
};

}  // namespace vantorell::gui
