#pragma once
// The window's icon: the icon theme's by the program's identifier when installed, else the copy
// compiled into the executable; none when neither loads, and nothing is reported.
#include <gtk/gtk.h>

#include <cstddef>
#include <string_view>

namespace parvel::host {

// The icon rendered at build time (icons/), as PNG bytes.
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

void set_window_icon(GtkWindow* window, std::string_view identifier);

}  // namespace parvel::host
