// A shell without a display: windows and events become lines of text. It serves nesk-invoke
// and the tests of the core.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"

namespace nesk::shell {

class HeadlessApp : public App {
  public:
    // Each effect is handed to `effect` as one line: "event NAME" or "window LABEL STEP"; a show
    // or focus that hands on an activation token is "window LABEL STEP with activation token T".
    HeadlessApp(std::filesystem::path data_dir, const std::vector<std::string>& window_labels,
                std::function<void(const std::string&)> effect);

    std::shared_ptr<Window> get_window(std::string_view label) override;
    void emit(std::string_view event) override;
    std::optional<std::filesystem::path> app_data_dir() override { return data_dir_; }
    void exit(int code) override;
    StateRegistry& states() override { return states_; }
    std::optional<Icon> default_window_icon() override { return std::nullopt; }
    std::expected<void, std::string> create_tray(TrayIconSpec) override { return {}; }

    // Delivers a window event to the hooks of that window, and closes it unless one refused.
    void send_window_event(std::string_view label, WindowEvent::Kind kind);

  private:
    class HeadlessWindow;
    void record(const std::string& line);

    std::filesystem::path data_dir_;
    std::function<void(const std::string&)> effect_;
    std::mutex effect_mutex_;
    std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> windows_;
    StateRegistry states_;
};

} // namespace nesk::shell
