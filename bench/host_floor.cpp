// The floor the host is measured against: the least a GTK + WebKitGTK program does to show the
// same page from a custom scheme in a window of the same size, with an empty message handler
// that replies at once. Prints "loaded" at the first load-finished when PARVEL_REPORT_LOAD is set;
// allows WebDriver automation so the same scripts can drive it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Keys are "/" followed by the file's path relative to the dist folder, with forward slashes.
std::map<std::string, std::string> files;  // path -> bytes, read once at start

// A path that is not in `files` is served /index.html; the content type is chosen from the served
// key's suffix (.js, .css, otherwise HTML). The memory stream wraps `body` without copying it,
// which is sound because `files` lives for the whole program.
void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    auto it = files.find(path);
    if (it == files.end()) it = files.find("/index.html");
    const std::string& body = it->second;
    const std::string type = it->first.ends_with(".js") ? "text/javascript" : it->first.ends_with(".css") ? "text/css" : "text/html";
    GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Echoes the received value as the reply; returning TRUE tells WebKit the message was handled.
gboolean on_ping(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

// Registers the "floor" handler with reply and, when PARVEL_REPORT_LOAD is set, prints "loaded" at
// the first finished load. The static flag makes this happen once per process, even when a second
// view is made for automation.
WebKitWebView* make_view(WebKitWebContext* context, bool automation) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_ping), nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                              "is-controlled-by-automation", automation, nullptr));
    // Drops this function's own reference to the content manager once the view has been created
    // with it.
    g_object_unref(content);
    if (std::getenv("PARVEL_REPORT_LOAD"))
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
            static bool reported = false;
            if (e != WEBKIT_LOAD_FINISHED || reported) return;
            reported = true;
            std::cout << "loaded" << std::endl;
        }), nullptr);
    // Closing the view from the page quits the main loop.
    g_signal_connect(view, "close", G_CALLBACK(gtk_main_quit), nullptr);
    return view;
}

// Globals, so that the capture-free automation callback can swap the window's view.
GtkWidget* window;
WebKitWebView* view;

}  // namespace

int main(int argc, char** argv) {
    // The page folder comes from the first argument or, without one, from the build-time default.
    const std::filesystem::path dist = argc > 1 ? argv[1] : PARVEL_DIST_DIR;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files["/" + std::filesystem::relative(e.path(), dist).generic_string()] = s.str();
    }
    gtk_init(nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
    // Allows automation, so that a WebDriver session can be started on this context.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext* ctx, WebKitAutomationSession* s, gpointer) {
        // Each automation session replaces the window's current view with a new one marked as
        // automation-controlled, loads the page again and hands that view to the session.
        g_signal_connect(s, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, WebKitWebContext* c) -> WebKitWebView* {
            gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
            view = make_view(c, true);
            gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
            gtk_widget_show(GTK_WIDGET(view));
            webkit_web_view_load_uri(view, "floor://localhost/index.html");
            return view;
        }), ctx);
    }), nullptr);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Floor");
    // Set to the same size as the host's window, so both render the same area.
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The first view is not under automation; it is what a plain start shows and what reports
    // "loaded".
    view = make_view(context, false);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "floor://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
