/*
 * Builds the entry text from small escaping helpers that keep no state. The program path passes
 * two layers, Exec quoting and then string-value escaping, while the name needs only the second.
 * Schemes go in unescaped, so callers check them with is_valid_url_scheme first.
 */
#include "shell/desktop_entry.hpp"

namespace zelqa::shell {

bool is_valid_url_scheme(std::string_view scheme) {
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (scheme.empty() || !is_alpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::string scheme_mime_type(std::string_view scheme) {
    return "x-scheme-handler/" + std::string(scheme);
}

std::string desktop_string_value(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        // Key-file readers strip blanks after the equals sign, so only one at index 0 needs the
        // escape.
        case ' ': out += i == 0 ? "\\s" : " "; break;
        default: out += c;
        }
    }
    return out;
}

std::string desktop_exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // This pass doubles the backslashes added above: `$` becomes `\$` in the quotes and `\\$` in
    // the file.
    return desktop_string_value(quoted);
}

std::string url_handler_entry(std::string_view name, std::string_view program,
                              const std::vector<std::string>& schemes) {
    std::string mime_types;
    // The last type gets its semicolon too: a and b give `x-scheme-handler/a;x-scheme-handler/b;`.
    for (const auto& scheme : schemes) mime_types += scheme_mime_type(scheme) + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           desktop_string_value(name) +
           "\n"
           "Exec=" +
           desktop_exec_argument(program) +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           mime_types + "\n";
}

} // namespace zelqa::shell
