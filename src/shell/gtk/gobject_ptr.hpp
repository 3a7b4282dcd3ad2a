#pragma once
// The owners of the C resources inside the GTK layer (GLib, GObject, WebKit, Xlib): nothing there
// is freed by hand.
//
// std::unique_ptr with one deleter per type rather than g_autoptr: g_autoptr is a GCC cleanup
// attribute on a local, so it cannot be a member, be moved or be returned, and C++ destructors
// already do its job.
#include <gio/gio.h>
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

namespace zelqa::shell {

// How a counted type takes and drops a reference: GObjects by default.
template <typename T>
struct RefCount {
    static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
    static void unref(T* p) { g_object_unref(p); }
};
// WebKit's counted boxed types.
template <>
struct RefCount<WebKitUserScript> {
    static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
    static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};
template <>
struct RefCount<WebKitScriptDialog> {
    static WebKitScriptDialog* ref(WebKitScriptDialog* p) { return webkit_script_dialog_ref(p); }
    static void unref(WebKitScriptDialog* p) { webkit_script_dialog_unref(p); }
};
template <>
struct RefCount<WebKitScriptMessageReply> {
    static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) {
        return webkit_script_message_reply_ref(p);
    }
    static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};

// A counted reference; copies take a reference of their own.
template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    // Takes over a reference the caller owns.
    explicit RefPtr(T* owned) : ptr_(owned) {}
    static RefPtr ref(T* borrowed) {
        return RefPtr(borrowed ? RefCount<T>::ref(borrowed) : nullptr);
    }
    RefPtr(const RefPtr& o) : ptr_(o.ptr_ ? RefCount<T>::ref(o.ptr_) : nullptr) {}
    RefPtr(RefPtr&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(ptr_, o.ptr_);
        return *this;
    }
    ~RefPtr() {
        if (ptr_) RefCount<T>::unref(ptr_);
    }
    [[nodiscard]] T* get() const { return ptr_; }
    T* release() { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

template <typename T>
using GObjectPtr = RefPtr<T>;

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

// A resource that one C function releases, named where it is used: `CPtr<Display, XCloseDisplay>`.
// For Xlib, whose header this one does not include: its macros (Bool, Status, None) break the
// headers of files that never touch X.
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* p) const {
        Release(p);
    }
};
template <typename T, auto Release>
using CPtr = std::unique_ptr<T, ReleaseWith<Release>>;

// Fills an owner through a C out-parameter: `g_file_get_contents(path, out(text), &size,
// out(error))`. The owner receives the value when the call's full expression ends. Not for C
// variadic calls such as g_variant_get, which apply no conversion: those fill a raw pointer that an
// owner then takes.
template <typename T, typename Free>
class OutParam {
public:
    explicit OutParam(std::unique_ptr<T, Free>& owner) : owner_(owner) {}
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    ~OutParam() { owner_.reset(raw_); }
    operator T**() { return &raw_; }

private:
    std::unique_ptr<T, Free>& owner_;
    T* raw_ = nullptr;
};

template <typename T, typename Free>
OutParam<T, Free> out(std::unique_ptr<T, Free>& owner) {
    return OutParam<T, Free>(owner);
}

// The error's message, or `fallback` when a call failed without saying why.
inline std::string error_message(const GlibPtr<GError>& error, std::string fallback) {
    return error ? std::string(error->message) : std::move(fallback);
}

} // namespace zelqa::shell
