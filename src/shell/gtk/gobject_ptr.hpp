#pragma once
// One owner for GObject references and g_malloc'd memory inside the GTK layer.
#include <glib-object.h>

#include <utility>

namespace zelqa::shell {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns.
    explicit GObjectPtr(T* owned) : ptr_(owned) {}
    static GObjectPtr ref(T* borrowed) { return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr); }
    GObjectPtr(const GObjectPtr& o) : ptr_(o.ptr_ ? static_cast<T*>(g_object_ref(o.ptr_)) : nullptr) {}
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

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

} // namespace zelqa::shell
