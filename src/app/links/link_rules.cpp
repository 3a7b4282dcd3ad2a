// The router's rules: which links are accepted and where they lead. No window and no state here, so
// they can be tested and fuzzed alone.
#include "app/links/link_rules.hpp"

#include <nlohmann/json.hpp>

#include "app/workspace/origin.hpp"
#include "base/text/ascii_case.hpp"
#include "config/app_context.hpp"

namespace zelqa::app {
namespace {

bool has_control_byte(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Dot segments and encoded separators could climb out of the workspace path once the server decodes
// them.
bool has_refused_sequence(std::string_view text) {
    const std::string lower = base::ascii_lowercase(text);
    for (std::string_view needle : {"\\", "..", "%2e", "%2f", "%5c"}) {
        if (lower.find(needle) != std::string::npos) return true;
    }
    return false;
}

// The workspace path of a "zelqa://open" link, or nothing when a segment is refused.
std::optional<std::string> open_path(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return "/";
    std::string result;
    while (true) {
        const auto slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == ".." ||
            has_invalid_segment_char(segment)) {
            return std::nullopt;
        }
        result += '/';
        result += segment;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return result;
}

// Collects the strings of one flat JSON array and refuses everything else as soon as it appears.
class PayloadReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<std::string> strings;

    bool start_array(std::size_t) override { return depth_++ == 0; }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool string(string_t& value) override {
        if (depth_ != 1) return false;
        strings.push_back(std::move(value));
        return true;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    int depth_ = 0;
};

} // namespace

bool has_app_scheme(const base::Url& url) { return url.scheme() == config::DEEP_LINK_SCHEME; }

bool has_invalid_segment_char(std::string_view segment) {
    for (unsigned char c : segment) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed) return true;
    }
    return false;
}

std::optional<base::Url> deep_link_target(const base::Url& origin, const base::Url& link) {
    const std::string text = link.href();
    if (text.empty() || has_control_byte(text)) return std::nullopt;
    if (has_refused_sequence(text)) return std::nullopt;
    auto parsed = base::Url::parse(text);
    if (!parsed || !has_app_scheme(*parsed)) return std::nullopt;
    if (!parsed->username().empty() || !parsed->password().empty() || parsed->port_number() ||
        !parsed->has_host()) {
        return std::nullopt;
    }
    const std::string& path = parsed->pathname();
    if (path.find("//") != std::string::npos) return std::nullopt;

    const std::string host = base::ascii_lowercase(parsed->hostname());
    std::optional<std::string> workspace_path;
    if (host == "auth") {
        if (path.empty() || path == "/" || path == "/callback")
            workspace_path = std::string(LOGIN_PATH);
    } else if (host == "open") {
        workspace_path = open_path(path);
    }
    if (!workspace_path) return std::nullopt;

    base::Url target = origin;
    if (!target.set_pathname(*workspace_path)) return std::nullopt;
    // The setters drop an empty value, so the separator goes in front: an empty query or fragment
    // of the link stays present on the target.
    if (parsed->query() && !target.set_search("?" + *parsed->query())) return std::nullopt;
    if (parsed->fragment() && !target.set_hash("#" + *parsed->fragment())) return std::nullopt;

    const std::string& target_path = target.pathname();
    if (!same_origin(target, origin) || !target_path.starts_with('/') ||
        target_path.starts_with("//")) {
        return std::nullopt;
    }
    return target;
}

std::optional<base::Url> first_deep_link_target(const base::Url& origin,
                                                const std::vector<base::Url>& links) {
    for (const auto& link : links) {
        if (auto target = deep_link_target(origin, link)) return target;
    }
    return std::nullopt;
}

std::expected<std::vector<base::Url>, std::string> parse_deep_link_payload(std::string_view text) {
    // The JSON reader would skip a byte-order mark, which is not JSON whitespace.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("the payload is not a JSON array");
    PayloadReader reader;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const nlohmann::json::exception&) {
        ok = false;
    }
    if (!ok) return std::unexpected("the payload is not a JSON array of strings");
    std::vector<base::Url> links;
    links.reserve(reader.strings.size());
    for (const auto& s : reader.strings) {
        auto url = base::Url::parse(s);
        if (!url) return std::unexpected("the payload holds a string that is not a URL");
        links.push_back(std::move(*url));
    }
    return links;
}

} // namespace zelqa::app
