#include "app/instance.h"

#include <memory>
#include <utility>

#include "app/setup.h"
#include "bus/instance.h"
#include "hotkeys/hotkeys.h"
#include "platform/platform.h"
#include "shell/definition.h"
#include "shell/gtk_app.h"
#include "shell/gtk_loop.h"

namespace nesk::app {

std::string_view instance_identifier() {
    return shell::application_identifier();
}

std::optional<std::filesystem::path> instance_data_dir() {
    auto base = platform::user_data_dir();
    if (!base) return std::nullopt;
    return *base / std::string(instance_identifier());
}

bool claim_instance(shell::AppBuilder& builder, int& exit_code) {
    auto data_dir = instance_data_dir();
    if (!data_dir) return true;
    auto claimed = bus::claim_instance_name(instance_identifier(), *data_dir);
    if (!claimed) {
        if (claimed.error() != bus::ClaimFailure::held_already) return true;
        auto sent = bus::send_instance_request(instance_identifier(), *data_dir, "");
        if (!sent) shell::diagnostic("nesk: " + sent.error());
        exit_code = sent ? 0 : 1;
        return false;
    }
    std::shared_ptr<bus::InstanceName> name = std::move(*claimed);
    builder.plugins.push_back({"single-instance", [name](shell::App& app) {
                                   // Requests wait until set-up has attached the window hooks.
                                   shell::run_soon([name, &app] {
                                       name->serve([&app](std::string_view show) {
                                           return answer_instance_request(app, show);
                                       });
                                   });
                               }});
    return true;
}

bool answer_instance_request(shell::App& app, std::string_view show) {
    if (show.empty()) {
        bring_main_to_front(app);
        return true;
    }
    auto action = hotkeys::action_of_window_name(show);
    if (!action) return false;
    hotkeys::run_action(app, *action);
    return true;
}

} // namespace nesk::app
