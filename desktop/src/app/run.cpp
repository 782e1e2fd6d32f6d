#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <pthread.h>
#include <unistd.h>

#include "app/desktop_shortcuts.h"
#include "app/dispatch.h"
#include "app/setup.h"
#include "app/single_instance.h"
#include "hotkeys/hotkeys.h"
#include "shell/definition.h"
#include "shell/gtk/app.h"

namespace nesk::app {
namespace {

constexpr std::size_t startup_stack_size = 8 * 1024 * 1024;

// What the start-up thread hands back: the definition, or nothing when building it failed.
struct StartupResult {
    std::optional<shell::AppDefinition> definition;
};

void* build_definition(void* data) {
    auto& result = *static_cast<StartupResult*>(data);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        result.definition = shell::build_app_context(shell::embedded_pages());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thread 'app-context' failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "thread 'app-context' failed\n");
    }
    return nullptr;
}

// Builds the definition on a thread of its own with an 8 MiB stack and waits for it.
shell::AppDefinition build_definition_on_startup_thread() {
    StartupResult result;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, startup_stack_size);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, build_definition, &result);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        platform::fatal(std::string("unable to create thread with 8MiB stack: ") +
                        std::strerror(error));
    pthread_join(thread, nullptr);
    if (!result.definition) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        std::fflush(stderr);
        _exit(101);
    }
    return std::move(*result.definition);
}

void add_shortcut_service(shell::AppBuilder& builder) {
    auto service = std::make_shared<DesktopShortcutService>(hotkeys::on_global_shortcut);
    hotkeys::manage_shortcut_service(*builder.states, service);
    builder.plugins.push_back(
        {"global-shortcut", [service](shell::App& app) { service->attach(app); }});
}

} // namespace

int run_app(const std::function<void(shell::AppBuilder&)>& extend) {
    shell::AppBuilder builder;
    add_shortcut_service(builder);
    hotkeys::manage_registered_shortcuts(*builder.states);
    builder.setup = setup_hook;
    builder.invoke = invoke_dispatch;
    builder.on_end_signal = save_then_end_by_signal;
    builder.on_unsaved_report = keep_unsaved_report;
    builder.on_page_lost = store_what_a_lost_page_held;
    builder.off_loop = runs_off_loop;
    builder.invoke_if_free = invoke_if_store_free;
    if (extend) extend(builder);
    shell::AppDefinition definition = build_definition_on_startup_thread();
    if (int handed_over = 0; !claim_instance(builder, handed_over)) return handed_over;
    shell::GtkApp app(std::move(builder), std::move(definition));
    if (auto ran = app.run(); !ran)
        platform::fatal("error while running application: " + ran.error());
    return 0;
}

} // namespace nesk::app
