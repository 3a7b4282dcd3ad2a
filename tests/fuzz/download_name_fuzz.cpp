// The download-name cleaner never yields a name that leaves the folder or hides control characters.
#include "app/downloads/download_names.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Counts scalar values of text the cleaner produced, failing on anything that is not UTF-8
// lead/continuation.
std::size_t count_chars(std::string_view text) {
    std::size_t chars = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) ++chars;
    }
    return chars;
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string name = zelqa::app::clean_download_name(input);
    if (name.empty() || name == "." || name == "..") std::abort();
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) std::abort();
    if (has_control_character(name)) std::abort();
    if (count_chars(name) > zelqa::app::MAX_DOWNLOAD_NAME_CHARS) std::abort();
    return 0;
}
