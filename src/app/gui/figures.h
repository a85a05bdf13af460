#pragma once

#include "app/gui/theme.h"

struct ImRect;

// The window's few pictures. Each is drawn into a square of any size.
namespace vantorell::gui::figures {

enum class Emblem { Product, Success, Warning };

void emblem(Emblem kind, const ImRect& square);
void tick(const ImRect& square, theme::Colour colour);
void chevron(const ImRect& square);

/// It turns with the time of the frame.
void spinner(const ImRect& square);

}  // namespace vantorell::gui::figures
