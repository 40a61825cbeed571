#pragma once

#include <glib-object.h>

#include <memory>

namespace civora::linux_host {

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* pointer) const {
        if (pointer != nullptr) Free(pointer);
    }
};

// Owns one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, FreeWith<g_object_unref>>;

// Owns a value of a boxed or plain GLib type with its own release function.
template <typename T, auto Free>
using GOwned = std::unique_ptr<T, FreeWith<Free>>;

using GCharPtr = GOwned<gchar, g_free>;
using GErrorPtr = GOwned<GError, g_error_free>;

template <typename T>
GObjectPtr<T> take_ref(T* pointer) {
    return GObjectPtr<T>(pointer);
}

template <typename T>
GObjectPtr<T> add_ref(T* pointer) {
    return GObjectPtr<T>(pointer != nullptr ? static_cast<T*>(g_object_ref(pointer)) : nullptr);
}

}  // namespace civora::linux_host
