#include "dbus/interfaces.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace nesk::dbus {
namespace {

struct NodeInfoRelease {
    void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};

struct Shape {
    std::string name;
    int methods;
    int properties;
    int signals;
};

template <class T> int count(T** entries) {
    int n = 0;
    while (entries && entries[n])
        ++n;
    return n;
}

// Each embedded text is one node with one interface, as the code that registers it takes it.
TEST(BusInterfaces, EachTextIsOneInterfaceOfItsShape) {
    const std::pair<std::string_view, Shape> cases[] = {
        {interfaces::instance, {"com.nesk.desktop.Instance", 1, 0, 0}},
        {interfaces::status_notifier_item, {"org.kde.StatusNotifierItem", 5, 16, 6}},
    };
    for (const auto& [text, shape] : cases) {
        SCOPED_TRACE(shape.name);
        GError* error = nullptr;
        std::unique_ptr<GDBusNodeInfo, NodeInfoRelease> node(
            g_dbus_node_info_new_for_xml(std::string(text).c_str(), &error));
        ASSERT_TRUE(node) << error->message;
        ASSERT_EQ(count(node->interfaces), 1);
        const GDBusInterfaceInfo* info = node->interfaces[0];
        EXPECT_EQ(std::string(info->name), shape.name);
        EXPECT_EQ(count(info->methods), shape.methods);
        EXPECT_EQ(count(info->properties), shape.properties);
        EXPECT_EQ(count(info->signals), shape.signals);
    }
}

} // namespace
} // namespace nesk::dbus
