/*
 * Forwards window calls to the application by label, and collects the parts an application is
 * built from. A window handle keeps just a label and a pointer to the application, which must
 * outlive it.
 */
#include "framework/app.hpp"

namespace framework {

bool Window::minimize() { return app_->window_request(label_, WindowRequest::Minimize); }
bool Window::unminimize() { return app_->window_request(label_, WindowRequest::Unminimize); }
bool Window::show() { return app_->window_request(label_, WindowRequest::Show); }
bool Window::hide() { return app_->window_request(label_, WindowRequest::Hide); }
bool Window::set_focus() { return app_->window_request(label_, WindowRequest::SetFocus); }
bool Window::close() { return app_->window_request(label_, WindowRequest::Close); }
bool Window::set_title(const std::string& title) {
    return app_->window_request(label_, WindowRequest::SetTitle, title);
}
bool Window::set_always_on_top(bool on_top) {
    return app_->window_request(label_, WindowRequest::SetAlwaysOnTop, on_top);
}

// Plugins are appended, so repeated calls add up and keep their registration order. The hooks and
// handlers below are single values, so a later call replaces the earlier one.
Builder& Builder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
    window_event_ = std::move(handler);
    return *this;
}
Builder& Builder::on_exit(std::function<void()> hook) {
    exit_ = std::move(hook);
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    commands_ = std::move(handler);
    return *this;
}

}  // namespace framework
