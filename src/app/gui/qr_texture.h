#pragma once

#include "app/gui/qr_image.h"

namespace vantorell::gui {

/// A QR image that the toolkit can draw, without any smoothing. The window must outlive it.
class QrTexture {
 public:
  explicit QrTexture(const QrImage& image);
  QrTexture(const QrTexture&) = delete;
  QrTexture& operator=(const QrTexture&) = delete;
  ~QrTexture();

  /// What the toolkit calls it by.
  void* id() const;

 private:
  unsigned name_ = 0;
};

}  // namespace vantorell::gui
