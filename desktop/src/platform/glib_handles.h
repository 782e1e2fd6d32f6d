// Owning handles for the GLib objects the GTK shell keeps: each releases its object exactly once.
#pragma once

#include <memory>

#include <gio/gio.h>
#include <glib-object.h>

namespace nesk::platform {

struct UnrefObject {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// A strong reference to a GObject; `adopt` takes over a reference the caller already holds.
template <class T> using ObjectRef = std::unique_ptr<T, UnrefObject>;

template <class T> ObjectRef<T> adopt(T* object) {
    return ObjectRef<T>(object);
}
template <class T> ObjectRef<T> retain(T* object) {
    return ObjectRef<T>(static_cast<T*>(g_object_ref(object)));
}
// Takes a floating reference (a new widget) as our own strong one.
template <class T> ObjectRef<T> retain_floating(T* object) {
    return ObjectRef<T>(static_cast<T*>(g_object_ref_sink(object)));
}

struct FreeMemory {
    void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<char, FreeMemory>;

struct FreeError {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, FreeError>;

struct UnrefBytes {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using OwnedBytes = std::unique_ptr<GBytes, UnrefBytes>;

struct UnrefVariant {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using OwnedVariant = std::unique_ptr<GVariant, UnrefVariant>;

struct UnrefNodeInfo {
    void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};
using OwnedNodeInfo = std::unique_ptr<GDBusNodeInfo, UnrefNodeInfo>;

} // namespace nesk::platform
