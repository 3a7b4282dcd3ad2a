#pragma once
// Text of the desktop entry that makes the program the handler of its URL schemes (freedesktop.org
// Desktop Entry and MIME-apps conventions). Pure text work; the files are written by
// shell/gtk/deep_link.cpp.
#include <string>
#include <string_view>
#include <vector>

namespace zelqa::shell {

// A URL scheme as RFC 3986 spells it: a letter, then letters, digits, "+", "-" or ".".
[[nodiscard]] bool is_valid_url_scheme(std::string_view scheme);

// "x-scheme-handler/<scheme>".
[[nodiscard]] std::string scheme_mime_type(std::string_view scheme);

// One argument of an Exec line: always double-quoted with ", `, $ and \ escaped, "%" doubled for
// the field-code rule, then escaped as a string value (\\, \n, \t, \r), the order the desktop-entry
// format asks for.
[[nodiscard]] std::string desktop_exec_argument(std::string_view argument);

// A string value of a desktop entry: \\, \n, \t and \r escaped, and a leading blank kept by \s.
[[nodiscard]] std::string desktop_string_value(std::string_view value);

// The whole entry: a hidden application named `name` that runs `program` with the link as its only
// argument (%u) and handles every scheme in `schemes`.
[[nodiscard]] std::string url_handler_entry(std::string_view name, std::string_view program,
                                            const std::vector<std::string>& schemes);

} // namespace zelqa::shell
