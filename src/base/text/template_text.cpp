/*
 * Scans left to right, each time replacing the marker that occurs earliest from the current
 * position.
 */
#include "base/text/template_text.hpp"

namespace zelqa::base {

std::string fill_template(std::string_view text, std::initializer_list<TemplateValue> values) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const TemplateValue* found = nullptr;
        std::size_t found_at = std::string_view::npos;
        for (const auto& value : values) {
            // An empty marker would match without moving forward, and the loop would never end.
            if (value.first.empty()) continue;
            auto position = text.find(value.first, at);
            // On a tie the marker listed first wins: with "A" before "AB", the text "AB" becomes
            // A's value and "B".
            if (position < found_at) {
                found_at = position;
                found = &value;
            }
        }
        if (found == nullptr) break;
        out.append(text.substr(at, found_at - at));
        out.append(found->second);
        at = found_at + found->first.size();
    }
    if (at < text.size()) out.append(text.substr(at));
    return out;
}

} // namespace zelqa::base
