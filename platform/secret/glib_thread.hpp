#pragma once
// A thread running a GLib main loop on a main context of its own. Asynchronous GLib calls started
// from its functions call back on it, so they never need the window's loop or a worker of the pool.
#include <glib.h>

#include <functional>
#include <thread>

namespace parvel {

class GlibThread {
public:
    GlibThread();
    // Runs `finish` on the thread, then stops the loop and joins it; what is still pending never
    // calls back.
    void stop(std::function<void()> finish);
    ~GlibThread();

    GlibThread(const GlibThread&) = delete;
    GlibThread& operator=(const GlibThread&) = delete;

    // Runs `f` on the thread, in order, never inline. At a lower priority (G_PRIORITY_LOW), only
    // once nothing of the default priority is ready there.
    void post(std::function<void()> f, int priority = G_PRIORITY_DEFAULT);

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace parvel
