#pragma once
// What the X server shows, read directly: top-level windows by title, and closing one the way a
// window manager's close button does (WM_DELETE_WINDOW).
#include <string>
#include <vector>

namespace parvel::test {

struct XWindowInfo {
    unsigned long id;
    int x, y, width, height;
    bool viewable;
};

// Every window whose WM_NAME is `title`, at any depth below the root.
std::vector<XWindowInfo> windows_titled(const std::string& title);

// Unmaps each window titled `title` behind its program's back (as if hidden); returns how many.
int hide_windows_titled(const std::string& title);

// The title of the top-level window that holds the keyboard focus, if any.
std::string focused_title();

// Sends WM_DELETE_WINDOW to each window titled `title`; returns how many were asked.
int close_windows_titled(const std::string& title);

}  // namespace parvel::test
