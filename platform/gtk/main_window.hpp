#pragma once
// The window "main": a GTK window holding one web view that shows the packaged page.
#include "platform/page/packaged_config.hpp"

#include <webkit2/webkit2.h>

#include <functional>

namespace parvel::host {

class Bridge;

class MainWindow {
public:
    // Creates and shows the window; `on_destroyed` runs once it is gone.
    MainWindow(WebKitWebContext* context, const page::WindowSettings& settings, Bridge& bridge,
               std::function<void()> on_destroyed);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    // Un-minimise, show, focus; each request made even if an earlier one has no effect.
    void focus();
    void close();

    // Swaps the web view for a new one (an automation session wants one it controls).
    WebKitWebView* replace_view(bool controlled_by_automation);

private:
    WebKitWebView* make_view(bool controlled_by_automation);
    static void on_destroy(GtkWidget*, gpointer self);

    WebKitWebContext* context_;
    const page::WindowSettings& settings_;
    Bridge& bridge_;
    std::function<void()> on_destroyed_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace parvel::host
