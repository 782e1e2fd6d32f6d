#include "shell/headless.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace nesk::shell {

class HeadlessApp::HeadlessWindow : public Window {
  public:
    HeadlessWindow(HeadlessApp& app, std::string label) : app_(app), label_(std::move(label)) {}

    void unminimize() override { step("unminimize"); }
    void show() override { step_with_token("show"); }
    void set_focus() override { step_with_token("focus"); }
    void set_activation_token(std::string token) override { activation_token_ = std::move(token); }
    void center_on_monitor() override { step("center"); }
    void hide() override { step("hide"); }
    void on_event(WindowEventHandler handler) override { handlers_.push_back(std::move(handler)); }

    bool deliver(WindowEvent& event) {
        for (auto& handler : handlers_)
            handler(event);
        return !event.close_prevented;
    }

  private:
    void step(const std::string& name) { app_.record("window " + label_ + " " + name); }
    void step_with_token(const std::string& name) {
        if (activation_token_.empty())
            step(name);
        else
            step(name + " with activation token " + std::exchange(activation_token_, {}));
    }

    HeadlessApp& app_;
    std::string label_;
    std::vector<WindowEventHandler> handlers_;
    std::string activation_token_;
};

HeadlessApp::HeadlessApp(std::filesystem::path data_dir,
                         const std::vector<std::string>& window_labels,
                         std::function<void(const std::string&)> effect)
    : data_dir_(std::move(data_dir)), effect_(std::move(effect)) {
    for (const auto& label : window_labels)
        windows_.emplace(label, std::make_shared<HeadlessWindow>(*this, label));
}

std::shared_ptr<Window> HeadlessApp::get_window(std::string_view label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
}

void HeadlessApp::emit(std::string_view event) {
    record("event " + std::string(event));
}

void HeadlessApp::exit(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

void HeadlessApp::send_window_event(std::string_view label, WindowEvent::Kind kind) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    WindowEvent event{kind};
    bool closes = found->second->deliver(event);
    if (kind == WindowEvent::Kind::close_requested && closes) windows_.erase(found);
}

void HeadlessApp::record(const std::string& line) {
    std::lock_guard lock(effect_mutex_);
    effect_(line);
}

} // namespace nesk::shell
