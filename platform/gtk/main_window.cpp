/*
 * Builds the window "main" from the packaged window settings and fills it with a web view from
 * `make_view`, which wires the bridge, the navigation policy and the page's close request onto
 * each view. `replace_view` swaps in a fresh view and reloads the page. When the window is
 * destroyed, `on_destroy` clears both pointers and runs the owner's callback. The destructor
 * disconnects its handlers first, so that callback never fires from the destructor itself.
 */
#include "platform/gtk/main_window.hpp"

#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/bridge.hpp"
#include "platform/gtk/window_icon.hpp"
#include "platform/page/packaged_config.hpp"

#include <string>

namespace parvel::host {

namespace {

// Only the packaged origin is ever shown: every other navigation is refused, and so is every
// new window (the page opens outside links through its own command).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Returning TRUE means the decision was taken here. FALSE leaves other decision types, such as
    // responses, to WebKit's default handling.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            if (is_packaged_origin(webkit_uri_request_get_uri(request)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

// Returning no view refuses every request from the page for a new web view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

MainWindow::MainWindow(WebKitWebContext* context, const page::WindowSettings& settings, Bridge& bridge,
                       std::function<void()> on_destroyed)
    : context_(context), settings_(settings), bridge_(bridge), on_destroyed_(std::move(on_destroyed)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const std::string title(settings.title);
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_default_size(window_, settings.width, settings.height);
    // Zero-initialised so that only the minimum size, selected by GDK_HINT_MIN_SIZE, is applied.
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, settings.resizable);
    gtk_window_set_decorated(window_, settings.decorations);
    gtk_window_set_focus_on_map(window_, settings.focus);
    if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    set_window_icon(window_, page::kIdentifier);
    g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);

    view_ = make_view(false);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, page_url(settings.url).c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (settings.focus) gtk_window_present(window_);
}

MainWindow::~MainWindow() {
    if (window_) {
        // Disconnecting first keeps `on_destroy` and `on_destroyed_` from running during
        // destruction; they fire only when the window goes away by itself or through `close`.
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

WebKitWebView* MainWindow::make_view(bool controlled_by_automation) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "is-controlled-by-automation", controlled_by_automation,
                                              nullptr));
    // The view holds the content manager from here on, so our construction reference is dropped
    // while `content` stays usable for `attach`.
    g_object_unref(content);
    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(s, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
#if PARVEL_TEST_BUILD
    webkit_settings_set_enable_developer_extras(s, TRUE);
#else
    webkit_settings_set_enable_developer_extras(s, FALSE);
#endif
    // Every view, including each replacement, gets the host script and message handler before it
    // loads anything.
    bridge_.attach(view, content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    // A close requested by the page's script destroys the whole window, not just this view.
    g_signal_connect_swapped(view, "close", G_CALLBACK(+[](MainWindow* self) { self->close(); }), this);
    return view;
}

WebKitWebView* MainWindow::replace_view(bool controlled_by_automation) {
    // The new view is built and wired before the old one is detached; only handlers connected with
    // `this` are removed from the old view.
    WebKitWebView* fresh = make_view(controlled_by_automation);
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    }
    view_ = fresh;
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // `gtk_widget_show_all` ran only in the constructor, so a replacement view must be shown on
    // its own.
    gtk_widget_show(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, page_url(settings_.url).c_str());
    return view_;
}

void MainWindow::focus() {
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

void MainWindow::close() {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::on_destroy(GtkWidget*, gpointer p) {
    auto* self = static_cast<MainWindow*>(p);
    // Cleared so that `focus`, `close` and the destructor leave the destroyed window and its view
    // alone.
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->on_destroyed_) self->on_destroyed_();
}

}  // namespace parvel::host
