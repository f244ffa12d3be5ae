/*
 * Runs a GLib main loop on a private context in a dedicated thread. post queues one-shot idle
 * sources there, and stop posts a last function that quits the loop, then joins.
 */
#include "platform/secret/glib_thread.hpp"

namespace parvel {
namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// Destroy notify: frees the heap copy of the function when its source is destroyed, whether or not
// it ran.
void forget(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GlibThread::GlibThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
        // Thread-default, so asynchronous calls started from posted functions call back on this
        // thread.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

void GlibThread::post(std::function<void()> f, int priority) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(f)), forget);
    g_source_attach(source, context_);
    g_source_unref(source);
}

void GlibThread::stop(std::function<void()> finish) {
    // After a join this returns at once, so the destructor may call stop again.
    if (!thread_.joinable()) return;
    post([this, finish = std::move(finish)] {
        finish();
        g_main_loop_quit(loop_);
    });
    thread_.join();
}

GlibThread::~GlibThread() {
    stop([] {});
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

}  // namespace parvel
