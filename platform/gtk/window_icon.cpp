/*
 * Sets the window icon from the theme by identifier, else from the embedded PNG bytes; any failure
 * leaves it unset.
 */
#include "platform/gtk/window_icon.hpp"

#include <string>

namespace parvel::host {

void set_window_icon(GtkWindow* window, std::string_view identifier) {
    const std::string name(identifier);
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
        gtk_window_set_icon_name(window, name.c_str());
        return;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    const bool written = gdk_pixbuf_loader_write(loader, kWindowIconPng, kWindowIconPngSize, nullptr);
    // The loader is closed even after a failed write; the pixbuf belongs to the loader, so only
    // the loader is unreferenced.
    const bool loaded = gdk_pixbuf_loader_close(loader, nullptr) && written;
    if (GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(window, icon);
    g_object_unref(loader);
}

}  // namespace parvel::host
