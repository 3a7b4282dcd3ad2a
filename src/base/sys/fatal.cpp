/*
 * Prints by explicit length, since a string_view need not end in a null byte.
 */
#include "base/sys/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace zelqa::base {

void fatal(std::string_view report) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(report.size()), report.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace zelqa::base
