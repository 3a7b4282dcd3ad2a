/*
 * Reads the session type and the X display from the process environment to tell whether the
 * program runs under Wayland or without a display, and writes prefixed log lines to standard
 * error. Values that are not valid UTF-8 are treated as if the variable were unset.
 */
#include "environment.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelqa {
namespace {

bool is_valid_utf8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never needs more units than the UTF-8 text has bytes, so the buffer cannot overflow
    // and a failure status means malformed input.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status);
}

// Unicode white space, not only ASCII, is trimmed.
bool is_blank(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        if (!u_isUWhiteSpace(c)) return false;
        // A character outside the basic plane takes two units, so the step depends on the
        // character read.
        i += U16_LENGTH(c);
    }
    return true;
}

} // namespace

bool is_wayland_or_headless() {
    if (const char* session = std::getenv("XDG_SESSION_TYPE")) {
        std::string_view value(session);
        // The length test keeps the indexing below in range; "Wayland" and "WAYLAND" match as
        // well.
        if (is_valid_utf8(value) && value.size() == 7) {
            bool wayland = true;
            for (std::size_t i = 0; i < 7; ++i) {
                char c = value[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (c != "wayland"[i]) wayland = false;
            }
            if (wayland) return true;
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !is_valid_utf8(display)) return true;
    return is_blank(display);
}

void log_line(std::string_view text) {
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(LOG_PREFIX.size()), LOG_PREFIX.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

} // namespace zelqa
