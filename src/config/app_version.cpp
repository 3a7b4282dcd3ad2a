/*
 * Turns the build's version text into a function-local static, so concurrent first callers wait
 * for one parse and share its result.
 */
#include "config/app_version.hpp"

#include "base/sys/fatal.hpp"

namespace zelqa::config {

const base::Version& app_version() {
    static const base::Version parsed = [] {
        auto version = base::parse_version(APP_VERSION);
        if (!version) base::fatal("the built-in version does not parse: " + version.error());
        return *version;
    }();
    return parsed;
}

} // namespace zelqa::config
