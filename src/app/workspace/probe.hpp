#pragma once
// Reachability probe: one GET to a workspace origin, sorted into an outcome that a user can read.
// The probe blocks its thread (an async-runtime worker) for at most about the time limit it is
// given.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "config/app_version.hpp"

namespace zelqa::app {

inline constexpr std::chrono::milliseconds PROBE_TIMEOUT{3000};
inline constexpr long PROBE_MAX_REDIRECTS = 5;
inline constexpr std::string_view PROBE_USER_AGENT = "ZelqaAI/" ZELQA_VERSION;
// Statuses from here up mean the server is there but cannot serve the workspace.
inline constexpr std::uint16_t PROBE_SERVER_ERROR_STATUS = 500;

struct ProbeResult {
    bool reachable = false;
    std::optional<std::uint16_t> status; // last response received, after redirects
    std::optional<std::string> reason;   // absent exactly when reachable
    bool operator==(const ProbeResult&) const = default;
};

// Never fails: errors of the HTTP client itself are results too. Each call uses its own client,
// so concurrent probes share no connection, cookie or cache.
[[nodiscard]] ProbeResult probe_workspace(const base::Url& origin,
                                          std::chrono::milliseconds timeout);

// Compact JSON {"reachable":…,"status":…,"reason":…}; absent values are written as null.
[[nodiscard]] std::string probe_result_to_json(ProbeResult result);

// The final host passes when it is the requested host in any ASCII case, or a sub-domain of it at
// any depth; anything else means something between us and the server answered instead.
[[nodiscard]] bool is_same_host_or_subdomain(std::string_view final_host,
                                             std::string_view requested_host);

} // namespace zelqa::app
