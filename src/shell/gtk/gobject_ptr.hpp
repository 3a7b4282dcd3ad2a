#pragma once
// The owners of GLib and GObject resources inside the GTK layer: nothing here is freed by hand.
//
// std::unique_ptr with one deleter per type rather than g_autoptr: g_autoptr is a GCC cleanup
// attribute on a local, so it cannot be a member, be moved or be returned, and C++ destructors
// already do its job.
#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace zelqa::shell {

// A counted GObject reference; copies take a reference of their own.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns.
    explicit GObjectPtr(T* owned) : ptr_(owned) {}
    static GObjectPtr ref(T* borrowed) {
        return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
    }
    GObjectPtr(const GObjectPtr& o)
        : ptr_(o.ptr_ ? static_cast<T*>(g_object_ref(o.ptr_)) : nullptr) {}
    GObjectPtr(GObjectPtr&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(ptr_, o.ptr_);
        return *this;
    }
    ~GObjectPtr() {
        if (ptr_) g_object_unref(ptr_);
    }
    [[nodiscard]] T* get() const { return ptr_; }
    T* release() { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

// How each GLib type is released.
template <typename T>
struct GlibFree;
template <>
struct GlibFree<gchar> {
    void operator()(gchar* p) const { g_free(p); }
};
// A NULL-terminated string vector.
template <>
struct GlibFree<gchar*> {
    void operator()(gchar** p) const { g_strfreev(p); }
};
template <>
struct GlibFree<GError> {
    void operator()(GError* p) const { g_error_free(p); }
};
template <>
struct GlibFree<GVariant> {
    void operator()(GVariant* p) const { g_variant_unref(p); }
};
template <>
struct GlibFree<GVariantIter> {
    void operator()(GVariantIter* p) const { g_variant_iter_free(p); }
};
template <>
struct GlibFree<GBytes> {
    void operator()(GBytes* p) const { g_bytes_unref(p); }
};
template <>
struct GlibFree<GMainContext> {
    void operator()(GMainContext* p) const { g_main_context_unref(p); }
};
template <>
struct GlibFree<GMainLoop> {
    void operator()(GMainLoop* p) const { g_main_loop_unref(p); }
};
template <>
struct GlibFree<GSource> {
    void operator()(GSource* p) const { g_source_unref(p); }
};
template <>
struct GlibFree<GDBusNodeInfo> {
    void operator()(GDBusNodeInfo* p) const { g_dbus_node_info_unref(p); }
};
template <>
struct GlibFree<GKeyFile> {
    void operator()(GKeyFile* p) const { g_key_file_free(p); }
};
template <>
struct GlibFree<GUri> {
    void operator()(GUri* p) const { g_uri_unref(p); }
};

// The cells of a list whose data another owner holds.
template <>
struct GlibFree<GList> {
    void operator()(GList* p) const { g_list_free(p); }
};

template <typename T>
using GlibPtr = std::unique_ptr<T, GlibFree<T>>;

// A variant the caller owns, floating or not: a floating one (fresh from g_variant_new) is sunk.
inline GlibPtr<GVariant> own_variant(GVariant* value) {
    return GlibPtr<GVariant>(value ? g_variant_take_ref(value) : nullptr);
}

// Fills an owner through a C out-parameter: `g_file_get_contents(path, out(text), &size,
// out(error))`. The owner receives the value when the call's full expression ends. Not for C
// variadic calls such as g_variant_get, which apply no conversion: those fill a raw pointer that an
// owner then takes.
template <typename T>
class OutParam {
public:
    explicit OutParam(GlibPtr<T>& owner) : owner_(owner) {}
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    ~OutParam() { owner_.reset(raw_); }
    operator T**() { return &raw_; }

private:
    GlibPtr<T>& owner_;
    T* raw_ = nullptr;
};

template <typename T>
OutParam<T> out(GlibPtr<T>& owner) {
    return OutParam<T>(owner);
}

// The error's message, or `fallback` when a call failed without saying why.
inline std::string error_message(const GlibPtr<GError>& error, std::string fallback) {
    return error ? std::string(error->message) : std::move(fallback);
}

} // namespace zelqa::shell
