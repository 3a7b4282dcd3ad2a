#pragma once

#include <cstring>
#include <string>

namespace zelqa::base {

// The system's description of an error number followed by " (os error N)".
inline std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r (C++ builds define _GNU_SOURCE) returns the message, thread-safely.
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

} // namespace zelqa::base
