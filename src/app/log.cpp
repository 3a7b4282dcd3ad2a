/*
 * Formats each diagnostic line with explicit lengths, since a string_view need not end in a null.
 */
#include "app/log.hpp"

#include <cstdio>

namespace zelqa::app {

void log_line(std::string_view text) {
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(LOG_PREFIX.size()), LOG_PREFIX.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

} // namespace zelqa::app
