#pragma once
// The workspace origin: validation of what the user types, the default, and the shared current
// value.
#include <array>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace zelqa::app {

inline constexpr std::string_view DEFAULT_WORKSPACE_ORIGIN = "https://app.zelqa.ai";
// The http alias of the local shell origin; never a workspace host.
inline constexpr std::string_view LOCAL_SHELL_HOST = "zelqa.localhost";
inline constexpr std::array<std::string_view, 4> LOOPBACK_HOSTS{"localhost", "127.0.0.1", "::1",
                                                                "[::1]"};

// Reduces a typed address to a workspace origin URL (path "/"), or gives the refusal text.
[[nodiscard]] std::expected<base::Url, std::string> normalize_workspace_url(std::string_view text);
[[nodiscard]] bool is_shell_host(std::string_view host);
[[nodiscard]] bool is_loopback_host(std::string_view host);
[[nodiscard]] bool same_origin(const base::Url& a, const base::Url& b);
[[nodiscard]] base::Url default_origin();
// The origin as shown, stored and answered: the serialised URL without its trailing "/".
[[nodiscard]] std::string origin_text(const base::Url& origin);

// The current workspace origin, reference-counted and mutex-guarded; copies share one value. The
// lock is held only to copy or to replace it.
class SharedOrigin {
public:
    SharedOrigin() : SharedOrigin(default_origin()) {}
    explicit SharedOrigin(base::Url url) : cell_(std::make_shared<Cell>(std::move(url))) {}
    [[nodiscard]] base::Url get() const {
        std::lock_guard lock(cell_->mutex);
        return cell_->value;
    }
    void set(base::Url url) const {
        std::lock_guard lock(cell_->mutex);
        cell_->value = std::move(url);
    }

private:
    struct Cell {
        explicit Cell(base::Url url) : value(std::move(url)) {}
        std::mutex mutex;
        base::Url value;
    };
    std::shared_ptr<Cell> cell_;
};

[[nodiscard]] inline SharedOrigin make_shared_origin(base::Url url) {
    return SharedOrigin(std::move(url));
}

} // namespace zelqa::app
