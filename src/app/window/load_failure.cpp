/*
 * Picks, by failure kind and address, the failed loads that get a reason for the offline page; an
 * empty result leaves the failure alone.
 */
#include "app/window/load_failure.hpp"

#include "app/window/navigation.hpp"
#include "app/workspace/origin.hpp"

namespace zelqa::app {

std::optional<std::string> failed_load_reason(const shell::LoadFailure& failure,
                                              const base::Url& origin) {
    const auto url = base::Url::parse(failure.url);
    if (failure.kind == shell::LoadFailureKind::RedirectRefused) {
        // An address that does not parse cannot count as a sign-in one, so its refusal is still
        // reported.
        if (url && is_sign_in_address(*url, origin)) return std::nullopt;
        return "The workspace sent the window to " + failure.url + ", outside " +
               origin_text(origin);
    }
    if (failure.kind != shell::LoadFailureKind::Failed) return std::nullopt;
    if (!url || !same_origin(*url, origin)) return std::nullopt;
    return std::string(FAILED_LOAD_REASON) + failure.message;
}

} // namespace zelqa::app
