#include "dbus/kglobalaccel.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <utility>

#include "dbus/bus_calls.h"

namespace nesk::dbus::kglobalaccel {
namespace {

constexpr const char* daemon_name = "org.kde.kglobalaccel";
constexpr const char* daemon_path = "/kglobalaccel";
constexpr const char* daemon_interface = "org.kde.KGlobalAccel";
constexpr const char* component_interface = "org.kde.kglobalaccel.Component";
constexpr std::string_view component_folder = "/component/";
constexpr std::string_view earlier_prefix = "nesk";

BusCall daemon_call(const char* method, GVariant* arguments = nullptr) {
    return {daemon_name, daemon_path, daemon_interface, method, arguments, false};
}

BusCall component_call(const char* path, const char* method) {
    return {daemon_name, path, component_interface, method, nullptr, false};
}

// Runs `done` once each of `count` answers has come, or at once for none.
std::function<void()> after_each(std::size_t count, std::function<void()> done) {
    if (count == 0) {
        done();
        return [] {};
    }
    auto left = std::make_shared<std::size_t>(count);
    return [left, done = std::move(done)] {
        if (--*left == 0) done();
    };
}

std::vector<std::string> paths_in(GVariant* reply) {
    std::vector<std::string> paths;
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(ao)"))) return paths;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(ao)", &iter);
    const gchar* path = nullptr;
    while (g_variant_iter_loop(iter, "&o", &path))
        paths.emplace_back(path);
    g_variant_iter_free(iter);
    return paths;
}

bool any_key(GVariant* keys) {
    GVariantIter iter;
    g_variant_iter_init(&iter, keys);
    gint32 key = 0;
    while (g_variant_iter_next(&iter, "i", &key))
        if (key != 0) return true;
    return false;
}

// The ids of the shortcut infos (name, friendly name, component, component's friendly name,
// context, context's friendly name, keys, default keys) whose keys are all empty.
std::vector<std::string> keyless_ids(GVariant* reply) {
    std::vector<std::string> ids;
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(ssssssaiai))"))) return ids;
    GVariant* infos = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, infos);
    const gchar* id = nullptr;
    GVariant* keys = nullptr;
    while (g_variant_iter_loop(&iter, "(&ssssss@aiai)", &id, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &keys, nullptr))
        if (!any_key(keys)) ids.emplace_back(id);
    g_variant_unref(infos);
    return ids;
}

} // namespace

bool earlier_component_name(std::string_view name) {
    if (!name.starts_with(earlier_prefix) || name.size() == earlier_prefix.size()) return false;
    return std::ranges::all_of(name.substr(earlier_prefix.size()),
                               [](unsigned char c) { return std::isdigit(c) != 0; });
}

void clear_earlier_components(GDBusConnection* bus, std::function<void()> done) {
    call_then(bus, daemon_call("allComponents"), [bus, done = std::move(done)](GVariant* reply) {
        std::vector<std::string> earlier;
        for (auto& path : paths_in(reply)) {
            std::string_view name(path);
            if (name.starts_with(component_folder) &&
                earlier_component_name(name.substr(component_folder.size())))
                earlier.push_back(std::move(path));
        }
        auto answered = after_each(earlier.size(), done);
        for (const auto& path : earlier)
            call_then(bus, component_call(path.c_str(), "cleanUp"),
                      [answered](GVariant*) { answered(); });
    });
}

void forget_shortcuts(GDBusConnection* bus, const std::string& component,
                      const std::vector<std::string>& ids, std::function<void()> done) {
    auto answered = after_each(ids.size(), std::move(done));
    for (const auto& id : ids)
        call_then(bus,
                  daemon_call("unregister", g_variant_new("(ss)", component.c_str(), id.c_str())),
                  [answered](GVariant*) { answered(); });
}

void shortcuts_without_key(GDBusConnection* bus, const std::string& component,
                           std::function<void(std::vector<std::string>)> done) {
    call_then(bus, daemon_call("getComponent", g_variant_new("(s)", component.c_str())),
              [bus, done = std::move(done)](GVariant* reply) {
                  const gchar* path = nullptr;
                  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
                      done({});
                      return;
                  }
                  g_variant_get(reply, "(&o)", &path);
                  call_then(bus, component_call(path, "allShortcutInfos"),
                            [done](GVariant* infos) { done(keyless_ids(infos)); });
              });
}

} // namespace nesk::dbus::kglobalaccel
