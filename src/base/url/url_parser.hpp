#pragma once

#include "base/url/url_percent_encode.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelqa::base {

class Url;

// The URL Standard's basic URL parser, a state machine over the input. Used by Url::parse and
// by the URL's setters (which start it in a given state, the "state override").
class BasicUrlParser {
public:
    using ByteSet = std::array<bool, 256>;

    enum class State : std::uint8_t {
        SCHEME_START,
        SCHEME,
        NO_SCHEME,
        SPECIAL_RELATIVE_OR_AUTHORITY,
        PATH_OR_AUTHORITY,
        RELATIVE,
        RELATIVE_SLASH,
        SPECIAL_AUTHORITY_SLASHES,
        SPECIAL_AUTHORITY_IGNORE_SLASHES,
        AUTHORITY,
        HOST,
        PORT,
        FILE,
        FILE_SLASH,
        FILE_HOST,
        PATH_START,
        PATH,
        OPAQUE_PATH,
        QUERY,
        FRAGMENT,
    };

    // Runs the parser over input into url. False is the standard's "failure"; url is then in
    // an unspecified state and must be discarded. The setters pass PATH_START, QUERY or
    // FRAGMENT as the override; other overrides are not supported.
    [[nodiscard]] static bool basic_parse(std::string_view input, const Url* base, Url& url,
                                          std::optional<State> state_override);

private:
    enum class Step : std::uint8_t { CONTINUE, FAILURE };

    BasicUrlParser(std::string_view input, const Url* base, Url& url,
                   std::optional<State> state_override);
    bool run();

    [[nodiscard]] int code_point_at(std::ptrdiff_t index) const;
    [[nodiscard]] std::string_view remaining() const;
    void shorten_path();
    bool take_plain_path();
    template <typename IsDelimiter>
    std::string_view take_run(const ByteSet& candidates, IsDelimiter is_delimiter);
    template <typename IsDelimiter>
    void encode_run(std::string& out, percent_encode::EncodeSet encode_set,
                    percent_encode::EncodeSet stop_set, IsDelimiter is_delimiter);

    Step scheme_start_state(int c);
    Step scheme_state(int c);
    Step no_scheme_state(int c);
    Step special_relative_or_authority_state(int c);
    Step path_or_authority_state(int c);
    Step relative_state(int c);
    Step relative_slash_state(int c);
    Step special_authority_slashes_state(int c);
    Step special_authority_ignore_slashes_state(int c);
    Step authority_state(int c);
    Step host_state(int c);
    Step port_state(int c);
    Step file_state(int c);
    Step file_slash_state(int c);
    Step file_host_state(int c);
    Step path_start_state(int c);
    Step path_state(int c);
    Step opaque_path_state(int c);
    Step query_state(int c);
    Step fragment_state(int c);

    std::string cleaned_input_;
    std::string_view input_;
    const Url* base_;
    Url& url_;
    std::optional<State> state_override_;
    State state_;
    std::ptrdiff_t pointer_ = 0;
    std::string buffer_;
    std::optional<std::size_t> segment_start_;
    bool plain_path_tried_ = false;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

} // namespace zelqa::base
