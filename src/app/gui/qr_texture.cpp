/*
 * Uploads a QR picture to an OpenGL texture and deletes it again on destruction; both need the
 * window's OpenGL context to be current.
 */
#include "app/gui/qr_texture.h"

#include <bit>

#include <GLFW/glfw3.h>

namespace vantorell::gui {

QrTexture::QrTexture(const QrImage& image) {
  glGenTextures(1, &name_);
  glBindTexture(GL_TEXTURE_2D, name_);
  // The default filter for shrinking expects mipmaps, and without them the texture would be
  // incomplete, so this one must be set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.side(), image.side(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.rgba.data());
}

QrTexture::~QrTexture() { glDeleteTextures(1, &name_); }

void* QrTexture::id() const { return std::bit_cast<void*>(std::uintptr_t{name_}); }

}  // namespace vantorell::gui
