/*
 * Lets any thread hand work to the GTK main loop. Each queued function is heap-allocated, runs
 * once at default priority, and is deleted by the source's destroy notify after it runs.
 */
#include "platform/gtk/main_thread.hpp"

#include <glib.h>

namespace parvel::host {

namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void post_to_main(std::function<void()> fn) {
    // Default priority, not idle: a reply must not wait behind redraws.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source takes ownership of the heap copy: `run_once` returns G_SOURCE_REMOVE, so GLib
    // then calls `destroy_fn`, which deletes it. The unref below drops only our reference, since
    // the attached context holds its own.
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void run_on_main(std::function<void()> fn) {
    if (on_main_thread())
        fn();
    else
        post_to_main(std::move(fn));
}

}  // namespace parvel::host
