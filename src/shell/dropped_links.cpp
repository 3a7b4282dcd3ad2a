#include "shell/dropped_links.hpp"

#include "base/text/ascii_text.hpp"
#include "base/url/url.hpp"

namespace zelqa::shell {

bool is_droppable_address(std::string_view address) {
    // Parsed as the engine parses it: blanks around it and tabs or line breaks inside "javascript:"
    // do not hide the scheme.
    const auto url = base::Url::parse(address);
    return url && (url->scheme() == "http" || url->scheme() == "https" || url->scheme() == "file");
}

std::optional<std::string> droppable_data(std::string_view target, std::string_view data) {
    if (target == "_NETSCAPE_URL") {
        const std::string_view address = data.substr(0, data.find('\n'));
        return is_droppable_address(address) ? std::nullopt : std::optional<std::string>("");
    }
    if (target != "text/uri-list") return std::nullopt;
    std::string kept;
    while (!data.empty()) {
        const auto end = data.find('\n');
        const std::string_view address = base::trim_ascii_white_space(data.substr(0, end));
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (address.starts_with('#') || !is_droppable_address(address)) continue;
        kept.append(address).append("\r\n");
    }
    return kept;
}

} // namespace zelqa::shell
