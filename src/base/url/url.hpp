#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelqa::base {

// A URL record as the WHATWG URL Standard defines it, produced by its basic URL parser.
// Input is taken as UTF-8; every component is kept in its serialised form.
class Url {
public:
    // Parses input against an optional base URL. Validation errors are not failures; a
    // nullopt is the standard's "failure".
    [[nodiscard]] static std::optional<Url> parse(std::string_view input,
                                                  const Url* base = nullptr);

    // The URL serializer and the URL API's getters.
    [[nodiscard]] std::string href() const;
    [[nodiscard]] std::string origin() const;
    [[nodiscard]] std::string protocol() const;
    [[nodiscard]] const std::string& username() const { return username_; }
    [[nodiscard]] const std::string& password() const { return password_; }
    [[nodiscard]] std::string host() const;
    [[nodiscard]] std::string hostname() const;
    [[nodiscard]] std::string port() const;
    [[nodiscard]] const std::string& pathname() const { return path_; }
    [[nodiscard]] std::string search() const;
    [[nodiscard]] std::string hash() const;

    // The record's own fields, for callers that must tell "absent" from "empty".
    [[nodiscard]] const std::string& scheme() const { return scheme_; }
    [[nodiscard]] bool has_host() const { return host_.has_value(); }
    [[nodiscard]] std::optional<std::uint16_t> port_number() const { return port_; }
    [[nodiscard]] const std::optional<std::string>& query() const { return query_; }
    [[nodiscard]] const std::optional<std::string>& fragment() const { return fragment_; }
    [[nodiscard]] bool has_credentials() const { return !username_.empty() || !password_.empty(); }
    [[nodiscard]] bool is_special() const { return scheme_type_ != SchemeType::NOT_SPECIAL; }
    // The special scheme's default port (80 for http, 443 for https...), if it has one.
    [[nodiscard]] std::optional<std::uint16_t> default_port() const;

    // The URL API's setters. Each returns false and leaves the URL unchanged when it refuses.
    bool set_pathname(std::string_view value);
    bool set_search(std::string_view value);
    bool set_hash(std::string_view value);

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend class BasicUrlParser;

    enum class SchemeType : std::uint8_t { NOT_SPECIAL, HTTP, HTTPS, WS, WSS, FTP, FILE };

    void set_scheme(std::string scheme);
    void append_path_segment(std::string_view segment);

    std::string scheme_;
    SchemeType scheme_type_ = SchemeType::NOT_SPECIAL;
    std::string username_;
    std::string password_;
    // The serialised host; nullopt is the standard's null host, "" its empty host.
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    // An opaque path as it stands, or a list of segments serialised as "/seg/seg" ("" for the
    // empty list). Segments never hold a raw "/", so the text stays unambiguous.
    std::string path_;
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// The application/x-www-form-urlencoded serializer (UTF-8).
[[nodiscard]] std::string form_urlencoded_serialize(
    const std::vector<std::pair<std::string, std::string>>& tuples);

} // namespace zelqa::base
