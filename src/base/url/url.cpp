/*
 * Parses, writes out and edits URL records. Url::parse and the three setters hand their text to
 * BasicUrlParser, which fills a Url in place, while the getters rebuild strings from the stored
 * components. Scheme text and scheme type must change together, because the default port, origin
 * and is_special all rely on the type. Absent and empty components are distinct in the record:
 * href keeps the difference, while search and hash flatten it.
 */
#include "base/url/url.hpp"

#include "base/url/url_parser.hpp"

#include <array>

namespace zelqa::base {

namespace {

// One row of the scheme table; default_port is nullopt for file, which has none.
struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> default_port;
};

// Special schemes and their default ports, in the order of Url::SchemeType after NOT_SPECIAL.
constexpr std::array<SpecialScheme, 6> SPECIAL_SCHEMES = {{
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
    {"ftp", 21},
    {"file", std::nullopt},
}};

} // namespace

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
    std::optional<Url> url(std::in_place);
    // The parser writes into the record as it goes, so a failure discards the whole record rather
    // than returning a half-filled one.
    if (!BasicUrlParser::basic_parse(input, base, *url, std::nullopt)) url.reset();
    return url;
}

void Url::set_scheme(std::string scheme) {
    scheme_ = std::move(scheme);
    scheme_type_ = SchemeType::NOT_SPECIAL;
    // Row i maps to enumerator i + 1 because NOT_SPECIAL takes 0: "https" is row 1 and becomes
    // HTTPS, value 2. The match is case-sensitive.
    for (std::size_t i = 0; i < SPECIAL_SCHEMES.size(); ++i) {
        if (SPECIAL_SCHEMES[i].name == scheme_) {
            scheme_type_ = static_cast<SchemeType>(i + 1);
            break;
        }
    }
}

std::optional<std::uint16_t> Url::default_port() const {
    // NOT_SPECIAL is 0, so the subtraction below would wrap round to a huge index without this
    // return.
    if (scheme_type_ == SchemeType::NOT_SPECIAL) return std::nullopt;
    return SPECIAL_SCHEMES[static_cast<std::size_t>(scheme_type_) - 1].default_port;
}

void Url::append_path_segment(std::string_view segment) {
    path_.push_back('/');
    path_.append(segment);
}

// URL serializer
std::string Url::href() const {
    std::string output;
    output.reserve(scheme_.size() + username_.size() + password_.size() +
                   (host_ ? host_->size() : 0) + path_.size() + (query_ ? query_->size() : 0) +
                   (fragment_ ? fragment_->size() : 0) + 16);
    output.append(scheme_);
    output.push_back(':');
    // An empty host still writes "//"; only a null host leaves it out.
    if (host_) {
        output.append("//");
        if (has_credentials()) {
            output.append(username_);
            if (!password_.empty()) {
                output.push_back(':');
                output.append(password_);
            }
            output.push_back('@');
        }
        output.append(*host_);
        if (port_) {
            output.push_back(':');
            output.append(std::to_string(*port_));
        }
    } else if (!opaque_path_ && path_.starts_with("//")) {
        // Without this the first empty segment would read back as a host.
        output.append("/.");
    }
    output.append(path_);
    // A present but empty query still writes its "?", so the text reads back as the same record.
    if (query_) {
        output.push_back('?');
        output.append(*query_);
    }
    if (fragment_) {
        output.push_back('#');
        output.append(*fragment_);
    }
    return output;
}

// origin, serialised: a tuple origin for the special network schemes and for blob URLs that
// wrap an http(s) URL, the opaque "null" for everything else (file included).
std::string Url::origin() const {
    if (scheme_ == "blob") {
        const auto path_url = Url::parse(path_);
        // The inner type must be HTTP or HTTPS, so the call below cannot recurse again, even for a
        // blob nested in a blob.
        if (path_url && (path_url->scheme_type_ == SchemeType::HTTP ||
                         path_url->scheme_type_ == SchemeType::HTTPS)) {
            return path_url->origin();
        }
        return "null";
    }
    if (scheme_type_ == SchemeType::NOT_SPECIAL || scheme_type_ == SchemeType::FILE) return "null";
    std::string output = scheme_ + "://" + host_.value_or("");
    if (port_) output += ":" + std::to_string(*port_);
    return output;
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
    if (!host_) return {};
    if (!port_) return *host_;
    return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(""); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string{}; }

std::string Url::search() const {
    if (!query_ || query_->empty()) return {};
    return "?" + *query_;
}

std::string Url::hash() const {
    if (!fragment_ || fragment_->empty()) return {};
    return "#" + *fragment_;
}

// pathname setter: refused for a URL with an opaque path.
bool Url::set_pathname(std::string_view value) {
    if (opaque_path_) return false;
    // Parsing works on a copy that replaces this object only on success, which is how a refusal
    // leaves the URL unchanged.
    Url updated = *this;
    updated.path_.clear();
    if (!BasicUrlParser::basic_parse(value, nullptr, updated, BasicUrlParser::State::PATH_START))
        return false;
    *this = std::move(updated);
    return true;
}

// search setter
bool Url::set_search(std::string_view value) {
    if (value.empty()) {
        query_.reset();
        return true;
    }
    if (value.starts_with('?')) value.remove_prefix(1);
    Url updated = *this;
    // Starts from a present, empty query, discarding the old text.
    updated.query_.emplace();
    if (!BasicUrlParser::basic_parse(value, nullptr, updated, BasicUrlParser::State::QUERY))
        return false;
    *this = std::move(updated);
    return true;
}

// hash setter
bool Url::set_hash(std::string_view value) {
    if (value.empty()) {
        fragment_.reset();
        return true;
    }
    // As in set_search, a lone "#" gets past the empty check above, so it does not remove the
    // fragment the way "" does.
    if (value.starts_with('#')) value.remove_prefix(1);
    Url updated = *this;
    updated.fragment_.emplace();
    if (!BasicUrlParser::basic_parse(value, nullptr, updated, BasicUrlParser::State::FRAGMENT))
        return false;
    *this = std::move(updated);
    return true;
}

} // namespace zelqa::base
