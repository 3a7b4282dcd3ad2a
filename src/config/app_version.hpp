#pragma once
// The program's own version, as the build names it.
#include <string_view>

#include "base/version/semver.hpp"

#ifndef ZELQA_VERSION
#error "ZELQA_VERSION must be set by the build"
#endif

namespace zelqa::config {

inline constexpr std::string_view APP_VERSION = ZELQA_VERSION;

// APP_VERSION parsed, once for the whole program; a version that does not parse ends it.
[[nodiscard]] const base::Version& app_version();

} // namespace zelqa::config
