#include "app/window/load_failure.hpp"

#include "app/workspace/origin.hpp"

namespace zelqa::app {

std::optional<std::string> failed_load_reason(const shell::LoadFailure& failure,
                                              const base::Url& origin) {
    if (failure.kind != shell::LoadFailureKind::Failed) return std::nullopt;
    const auto url = base::Url::parse(failure.url);
    if (!url || !same_origin(*url, origin)) return std::nullopt;
    return std::string(FAILED_LOAD_REASON) + failure.message;
}

} // namespace zelqa::app
