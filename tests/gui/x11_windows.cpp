/*
 * Reads and acts on X server state through short-lived Xlib connections: each function opens the
 * default display, does its work and closes it, returning an empty or zero result when no display
 * opens. find walks the whole window tree from the root depth-first and collects windows whose
 * WM_NAME equals the title exactly; windows_titled, hide_windows_titled and close_windows_titled
 * all act on that list. focused_title instead climbs upward from the focus window.
 */
#include "tests/gui/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace parvel::test {

namespace {

// A window whose name cannot be fetched is not matched, but its children are still searched, so a
// match can sit at any depth.
void collect(Display* d, Window w, const std::string& title, std::vector<Window>& out) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        if (title == name) out.push_back(w);
        XFree(name);
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) collect(d, children[i], title, out);
        if (children) XFree(children);
    }
}

std::vector<Window> find(Display* d, const std::string& title) {
    std::vector<Window> out;
    collect(d, DefaultRootWindow(d), title, out);
    return out;
}

}  // namespace

std::vector<XWindowInfo> windows_titled(const std::string& title) {
    std::vector<XWindowInfo> result;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return result;
    for (Window w : find(d, title)) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) continue;
        int x = 0, y = 0;
        Window child;
        // Translating the window's own origin into root coordinates gives its position on screen
        // even when it is nested inside other windows.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        // viewable holds only for IsViewable, which Xlib reports when the window and all its
        // ancestors are mapped.
        result.push_back({w, x, y, a.width, a.height, a.map_state == IsViewable});
    }
    XCloseDisplay(d);
    return result;
}

int hide_windows_titled(const std::string& title) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    int n = 0;
    for (Window w : find(d, title)) {
        XUnmapWindow(d, w);
        ++n;
    }
    // XSync waits until the server has handled every unmap, so the windows are already unmapped
    // when this returns.
    XSync(d, False);
    XCloseDisplay(d);
    return n;
}

std::string focused_title() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    Window w = 0;
    int revert = 0;
    // The focus may be None (0) or PointerRoot; the loop treats both, like the root, as having no
    // title.
    XGetInputFocus(d, &w, &revert);
    std::string title;
    // Climb from the focused window to the first one with a title.
    while (w && w != PointerRoot && w != DefaultRootWindow(d)) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = name;
            XFree(name);
            break;
        }
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        // Only the parent is needed here; the child list is freed unused.
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        w = parent;
    }
    XCloseDisplay(d);
    return title;
}

int close_windows_titled(const std::string& title) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    // The ClientMessage below carries the WM_PROTOCOLS type with WM_DELETE_WINDOW in data[0] and a
    // timestamp in data[1].
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    int n = 0;
    for (Window w : find(d, title)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(del);
        e.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, X delivers the event to the client that created the window.
        XSendEvent(d, w, False, NoEventMask, &e);
        ++n;
    }
    // XFlush sends the queued events before the display closes; n counts requests sent, not
    // windows that actually closed.
    XFlush(d);
    XCloseDisplay(d);
    return n;
}

}  // namespace parvel::test
