#pragma once

#include "platform/url.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The workspace origin: the scheme, host and port of the remote workspace that the main
// window opens, and the host and origin tests other units compare URLs with.
namespace zelqa {

// The built-in workspace origin in its text form.
inline constexpr std::string_view DEFAULT_WORKSPACE_ORIGIN = "https://app.zelqa.ai";

// The only hosts for which plain http is accepted.
inline constexpr std::array<std::string_view, 4> LOOPBACK_HOSTS = {"localhost", "127.0.0.1", "::1", "[::1]"};

// The host of the local shell's http alias; never a workspace host.
inline constexpr std::string_view LOCAL_SHELL_HOST = "zelqa.localhost";

// Turns text typed by a user or read from a file into a workspace origin (path "/", no user
// information, query or fragment), or nothing. A refusal carries no reason: each caller
// words its own.
[[nodiscard]] std::optional<platform::Url> normalize_workspace_url(std::string_view text);

// True when host is the local shell host, ignoring ASCII case.
[[nodiscard]] bool is_shell_host(std::string_view host);

// True when host, ASCII lower-cased, is one of LOOPBACK_HOSTS.
[[nodiscard]] bool is_loopback_host(std::string_view host);

// Same scheme, same host (ignoring ASCII case) and same effective port; a URL without a host
// is never the same origin as anything.
[[nodiscard]] bool same_origin(const platform::Url& a, const platform::Url& b);

// DEFAULT_WORKSPACE_ORIGIN parsed, at every call.
[[nodiscard]] platform::Url default_origin();

// The text form of a workspace origin: its serialisation without trailing "/"; what the
// workspace file stores and the page is shown.
[[nodiscard]] std::string origin_text(const platform::Url& origin);

// The current workspace origin, shared by reference count: copies of a SharedOrigin share one
// value. The lock is held only to copy or to replace the value.
class SharedOrigin {
public:
    explicit SharedOrigin(platform::Url origin);

    [[nodiscard]] platform::Url get() const;
    // Replaces the whole value; only the workspace-config command does this, after the
    // workspace file has been written.
    void replace(platform::Url origin);

private:
    struct Cell {
        std::mutex mutex;
        platform::Url value;
    };
    std::shared_ptr<Cell> cell_;
};

// A copy of the shared value, or default_origin when there is none yet (before the setup step
// has created it).
[[nodiscard]] platform::Url current_origin(const SharedOrigin* shared);

}  // namespace zelqa
