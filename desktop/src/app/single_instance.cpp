#include "app/single_instance.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "app/setup.h"
#include "dbus/instance_name.h"
#include "hotkeys/hotkeys.h"
#include "platform/event_loop.h"
#include "platform/platform.h"
#include "shell/definition.h"
#include "shell/gtk/app.h"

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
    auto claimed = dbus::claim_instance_name(instance_identifier(), *data_dir);
    if (!claimed) {
        if (claimed.error() != dbus::ClaimFailure::held_already) return true;
        auto sent = dbus::send_instance_request(instance_identifier(), *data_dir, "",
                                                activation_token_of_environment());
        if (!sent) platform::diagnostic("nesk: " + sent.error());
        exit_code = sent ? 0 : 1;
        return false;
    }
    std::shared_ptr<dbus::InstanceName> name = std::move(*claimed);
    builder.plugins.push_back({"single-instance", [name](shell::App& app) {
                                   // Requests wait until set-up has attached the window hooks.
                                   platform::run_soon([name, &app] {
                                       name->serve(
                                           [&app](std::string_view show, std::string_view token) {
                                               return answer_instance_request(app, show, token);
                                           });
                                   });
                               }});
    return true;
}

std::string activation_token_of_environment() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        if (auto token = shell::checked_activation_token(value)) return std::move(*token);
        // Its text is not repeated: it may be long or hold anything.
        platform::diagnostic(std::string("nesk: ") + name + " is not an activation token (" +
                             std::to_string(std::strlen(value)) +
                             " bytes, or not printable text); the window is shown without it");
        return {};
    }
    return {};
}

} // namespace nesk::app
