#include "base/url/url_parser.hpp"

#include "base/text/ascii_case.hpp"
#include "base/url/url.hpp"
#include "base/url/url_host.hpp"
#include "base/url/url_percent_encode.hpp"

#include <algorithm>
#include <cstring>

namespace zelqa::base {

namespace {

using percent_encode::EncodeSet;

constexpr int END_OF_INPUT = -1;

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_scheme_code_point(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Windows drive letter
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Normalized Windows drive letter
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// Starts with a Windows drive letter
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Single-dot URL path segment
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_equal_ci(s, "%2e"); }

// Double-dot URL path segment
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || ascii_equal_ci(s, ".%2e") || ascii_equal_ci(s, "%2e.") ||
           ascii_equal_ci(s, "%2e%2e");
}

void encode_code_point(std::string& out, int c, EncodeSet set) {
    const auto byte = static_cast<unsigned char>(c);
    if (percent_encode::in_set(byte, set)) {
        percent_encode::append_percent_encoded_byte(out, byte);
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

std::string_view first_path_segment(const std::string& path) {
    if (path.empty()) return {};
    const std::size_t end = path.find('/', 1);
    return std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

template <typename Predicate>
constexpr BasicUrlParser::ByteSet byte_set_where(Predicate member) {
    BasicUrlParser::ByteSet set{};
    for (unsigned b = 0; b < set.size(); ++b) set[b] = member(static_cast<char>(b));
    return set;
}

constexpr BasicUrlParser::ByteSet byte_set_of(std::string_view bytes) {
    return byte_set_where([bytes](char c) { return bytes.find(c) != std::string_view::npos; });
}

constexpr auto NOT_SCHEME_BYTES = byte_set_where([](char c) { return !is_scheme_code_point(c); });
constexpr auto AUTHORITY_DELIMITERS = byte_set_of("@/?#\\");
constexpr auto HOST_DELIMITERS = byte_set_of(":/?#[]\\");
constexpr auto FILE_HOST_DELIMITERS = byte_set_of("/?#\\");
// Bytes the plain-path shortcut must look at: the path set (which holds "?" and "#"), both
// slashes, and "." and "%", which may start a dot segment.
constexpr auto PLAIN_PATH_STOPS = byte_set_where([](char c) {
    return percent_encode::in_set(static_cast<unsigned char>(c), EncodeSet::PATH) || c == '/' ||
           c == '\\' || c == '.' || c == '%';
});

} // namespace

// The states below handle every code point between two delimiters the same way, so they take
// the whole run at once: from the current code point (not a delimiter) up to the next
// delimiter or the end. The pointer is left on the run's last code point. Bytes outside
// `candidates` are skipped without asking is_delimiter, which keeps the common bytes cheap.
template <typename IsDelimiter>
std::string_view BasicUrlParser::take_run(const ByteSet& candidates, IsDelimiter is_delimiter) {
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t stop = start + 1;
    while (stop < input_.size()) {
        const char c = input_[stop];
        if (candidates[static_cast<unsigned char>(c)] && is_delimiter(c)) break;
        ++stop;
    }
    pointer_ = static_cast<std::ptrdiff_t>(stop) - 1;
    return input_.substr(start, stop - start);
}

// The same run, percent-encoded into out with encode_set in the same pass. stop_set must hold
// encode_set and every delimiter; bytes outside it are copied as they are.
template <typename IsDelimiter>
void BasicUrlParser::encode_run(std::string& out, EncodeSet encode_set, EncodeSet stop_set,
                                IsDelimiter is_delimiter) {
    std::size_t index = static_cast<std::size_t>(pointer_);
    std::size_t plain_start = index;
    // One allocation for the rest of the input; encoding may still grow it.
    out.reserve(out.size() + (input_.size() - index));
    for (;; ++index) {
        while (index < input_.size() &&
               !percent_encode::in_set(static_cast<unsigned char>(input_[index]), stop_set)) {
            ++index;
        }
        if (index == input_.size()) break;
        const char c = input_[index];
        if (is_delimiter(c)) break;
        const auto byte = static_cast<unsigned char>(c);
        if (percent_encode::in_set(byte, encode_set)) {
            out.append(input_.data() + plain_start, index - plain_start);
            percent_encode::append_percent_encoded_byte(out, byte);
            plain_start = index + 1;
        }
    }
    out.append(input_.data() + plain_start, index - plain_start);
    pointer_ = static_cast<std::ptrdiff_t>(index) - 1;
}

BasicUrlParser::BasicUrlParser(std::string_view input, const Url* base, Url& url,
                               std::optional<State> state_override)
    : input_(input),
      base_(base),
      url_(url),
      state_override_(state_override),
      state_(state_override.value_or(State::SCHEME_START)) {
    if (!state_override_) {
        // Leading and trailing C0 control or space are removed.
        while (!input_.empty() && is_c0_control_or_space(input_.front())) input_.remove_prefix(1);
        while (!input_.empty() && is_c0_control_or_space(input_.back())) input_.remove_suffix(1);
    }
    // Every ASCII tab or newline is removed.
    const auto holds = [this](char c) {
        return std::memchr(input_.data(), c, input_.size()) != nullptr;
    };
    if (!input_.empty() && (holds('\n') || holds('\t') || holds('\r'))) {
        cleaned_input_.reserve(input_.size());
        std::copy_if(input_.begin(), input_.end(), std::back_inserter(cleaned_input_),
                     [](char c) { return !is_ascii_tab_or_newline(c); });
        input_ = cleaned_input_;
    }
}

bool BasicUrlParser::basic_parse(std::string_view input, const Url* base, Url& url,
                                 std::optional<State> state_override) {
    BasicUrlParser parser(input, base, url, state_override);
    return parser.run();
}

int BasicUrlParser::code_point_at(std::ptrdiff_t index) const {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(input_.size())) return END_OF_INPUT;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(index)]);
}

std::string_view BasicUrlParser::remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
}

// Basic URL parser: the state machine runs once per code point and once more for the end of
// the input; states move the pointer back to have a code point seen again by the next state.
bool BasicUrlParser::run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    for (;; ++pointer_) {
        const int c = code_point_at(pointer_);
        Step step = Step::CONTINUE;
        switch (state_) {
        case State::SCHEME_START: step = scheme_start_state(c); break;
        case State::SCHEME: step = scheme_state(c); break;
        case State::NO_SCHEME: step = no_scheme_state(c); break;
        case State::SPECIAL_RELATIVE_OR_AUTHORITY:
            step = special_relative_or_authority_state(c);
            break;
        case State::PATH_OR_AUTHORITY: step = path_or_authority_state(c); break;
        case State::RELATIVE: step = relative_state(c); break;
        case State::RELATIVE_SLASH: step = relative_slash_state(c); break;
        case State::SPECIAL_AUTHORITY_SLASHES: step = special_authority_slashes_state(c); break;
        case State::SPECIAL_AUTHORITY_IGNORE_SLASHES:
            step = special_authority_ignore_slashes_state(c);
            break;
        case State::AUTHORITY: step = authority_state(c); break;
        case State::HOST: step = host_state(c); break;
        case State::PORT: step = port_state(c); break;
        case State::FILE: step = file_state(c); break;
        case State::FILE_SLASH: step = file_slash_state(c); break;
        case State::FILE_HOST: step = file_host_state(c); break;
        case State::PATH_START: step = path_start_state(c); break;
        case State::PATH: step = path_state(c); break;
        case State::OPAQUE_PATH: step = opaque_path_state(c); break;
        case State::QUERY: step = query_state(c); break;
        case State::FRAGMENT: step = fragment_state(c); break;
        }
        if (step == Step::FAILURE) return false;
        if (pointer_ >= end) return true;
    }
}

// shorten a URL's path: a file URL keeps a lone drive letter.
void BasicUrlParser::shorten_path() {
    std::string& path = url_.path_;
    if (path.empty()) return;
    const std::size_t last_slash = path.rfind('/');
    if (url_.scheme_type_ == Url::SchemeType::FILE && last_slash == 0 &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
        return;
    }
    path.erase(last_slash);
}

// scheme start state
BasicUrlParser::Step BasicUrlParser::scheme_start_state(int c) {
    if (is_ascii_alpha(c)) {
        buffer_.push_back(ascii_lower(static_cast<char>(c)));
        state_ = State::SCHEME;
    } else if (!state_override_) {
        state_ = State::NO_SCHEME;
        --pointer_;
    } else {
        return Step::FAILURE;
    }
    return Step::CONTINUE;
}

// scheme state
BasicUrlParser::Step BasicUrlParser::scheme_state(int c) {
    if (is_scheme_code_point(c)) {
        const std::size_t start = buffer_.size();
        buffer_.append(take_run(NOT_SCHEME_BYTES, [](char) { return true; }));
        std::for_each(buffer_.begin() + static_cast<std::ptrdiff_t>(start), buffer_.end(),
                      [](char& d) { d = ascii_lower(d); });
    } else if (c == ':') {
        url_.set_scheme(std::move(buffer_));
        buffer_.clear();
        if (url_.scheme_type_ == Url::SchemeType::FILE) {
            state_ = State::FILE;
        } else if (url_.is_special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::SPECIAL_RELATIVE_OR_AUTHORITY;
        } else if (url_.is_special()) {
            state_ = State::SPECIAL_AUTHORITY_SLASHES;
        } else if (remaining().starts_with('/')) {
            state_ = State::PATH_OR_AUTHORITY;
            ++pointer_;
        } else {
            url_.path_.clear();
            url_.opaque_path_ = true;
            state_ = State::OPAQUE_PATH;
        }
    } else if (!state_override_) {
        buffer_.clear();
        state_ = State::NO_SCHEME;
        pointer_ = -1; // start over from the first code point
    } else {
        return Step::FAILURE;
    }
    return Step::CONTINUE;
}

// no scheme state
BasicUrlParser::Step BasicUrlParser::no_scheme_state(int c) {
    if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return Step::FAILURE;
    if (base_->opaque_path_ && c == '#') {
        url_.set_scheme(base_->scheme_);
        url_.path_ = base_->path_;
        url_.opaque_path_ = true;
        url_.query_ = base_->query_;
        url_.fragment_.emplace();
        state_ = State::FRAGMENT;
    } else if (base_->scheme_type_ != Url::SchemeType::FILE) {
        state_ = State::RELATIVE;
        --pointer_;
    } else {
        state_ = State::FILE;
        --pointer_;
    }
    return Step::CONTINUE;
}

// special relative or authority state
BasicUrlParser::Step BasicUrlParser::special_relative_or_authority_state(int c) {
    if (c == '/' && remaining().starts_with('/')) {
        state_ = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
        ++pointer_;
    } else {
        state_ = State::RELATIVE;
        --pointer_;
    }
    return Step::CONTINUE;
}

// path or authority state
BasicUrlParser::Step BasicUrlParser::path_or_authority_state(int c) {
    if (c == '/') {
        state_ = State::AUTHORITY;
    } else {
        state_ = State::PATH;
        --pointer_;
    }
    return Step::CONTINUE;
}

// relative state
BasicUrlParser::Step BasicUrlParser::relative_state(int c) {
    url_.set_scheme(base_->scheme_);
    if (c == '/' || (url_.is_special() && c == '\\')) {
        state_ = State::RELATIVE_SLASH;
        return Step::CONTINUE;
    }
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
        url_.query_.emplace();
        state_ = State::QUERY;
    } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::FRAGMENT;
    } else if (c != END_OF_INPUT) {
        url_.query_.reset();
        shorten_path();
        state_ = State::PATH;
        --pointer_;
    }
    return Step::CONTINUE;
}

// relative slash state
BasicUrlParser::Step BasicUrlParser::relative_slash_state(int c) {
    if (url_.is_special() && (c == '/' || c == '\\')) {
        state_ = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
    } else if (c == '/') {
        state_ = State::AUTHORITY;
    } else {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
        state_ = State::PATH;
        --pointer_;
    }
    return Step::CONTINUE;
}

// special authority slashes state
BasicUrlParser::Step BasicUrlParser::special_authority_slashes_state(int c) {
    state_ = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
    if (c == '/' && remaining().starts_with('/')) {
        ++pointer_;
    } else {
        --pointer_;
    }
    return Step::CONTINUE;
}

// special authority ignore slashes state
BasicUrlParser::Step BasicUrlParser::special_authority_ignore_slashes_state(int c) {
    if (c != '/' && c != '\\') {
        state_ = State::AUTHORITY;
        --pointer_;
    }
    return Step::CONTINUE;
}

// authority state
BasicUrlParser::Step BasicUrlParser::authority_state(int c) {
    if (c == '@') {
        // A second "@" belongs to the credentials: it is taken as "%40" before the buffer.
        if (at_sign_seen_) (password_token_seen_ ? url_.password_ : url_.username_).append("%40");
        at_sign_seen_ = true;
        for (const char code_point : buffer_) {
            if (code_point == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            encode_code_point(password_token_seen_ ? url_.password_ : url_.username_,
                              static_cast<unsigned char>(code_point), EncodeSet::USERINFO);
        }
        buffer_.clear();
    } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' ||
               (url_.is_special() && c == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) return Step::FAILURE;
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::HOST;
    } else {
        const bool special = url_.is_special();
        buffer_.append(take_run(AUTHORITY_DELIMITERS, [special](char d) {
            return d == '@' || d == '/' || d == '?' || d == '#' || (special && d == '\\');
        }));
    }
    return Step::CONTINUE;
}

// host state
BasicUrlParser::Step BasicUrlParser::host_state(int c) {
    const auto mode =
        url_.is_special() ? url_host::HostParseMode::SPECIAL : url_host::HostParseMode::OPAQUE;
    if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return Step::FAILURE;
        auto host = url_host::parse_host(std::move(buffer_), mode);
        if (!host) return Step::FAILURE;
        url_.host_ = std::move(host);
        buffer_.clear();
        state_ = State::PORT;
    } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' ||
               (url_.is_special() && c == '\\')) {
        --pointer_;
        if (url_.is_special() && buffer_.empty()) return Step::FAILURE;
        auto host = url_host::parse_host(std::move(buffer_), mode);
        if (!host) return Step::FAILURE;
        url_.host_ = std::move(host);
        buffer_.clear();
        state_ = State::PATH_START;
    } else if (c == '[' || c == ']') {
        inside_brackets_ = c == '[';
        buffer_.push_back(static_cast<char>(c));
    } else {
        const bool special = url_.is_special();
        buffer_.append(take_run(HOST_DELIMITERS, [special](char d) {
            return d == ':' || d == '/' || d == '?' || d == '#' || d == '[' || d == ']' ||
                   (special && d == '\\');
        }));
    }
    return Step::CONTINUE;
}

// port state
BasicUrlParser::Step BasicUrlParser::port_state(int c) {
    if (is_ascii_digit(c)) {
        buffer_.push_back(static_cast<char>(c));
    } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' ||
               (url_.is_special() && c == '\\')) {
        if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (const char digit : buffer_) {
                port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                if (port > 65535) return Step::FAILURE;
            }
            if (url_.default_port() == port) {
                url_.port_.reset();
            } else {
                url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
        }
        state_ = State::PATH_START;
        --pointer_;
    } else {
        return Step::FAILURE;
    }
    return Step::CONTINUE;
}

// file state
BasicUrlParser::Step BasicUrlParser::file_state(int c) {
    url_.set_scheme("file");
    url_.host_.emplace();
    if (c == '/' || c == '\\') {
        state_ = State::FILE_SLASH;
    } else if (base_ != nullptr && base_->scheme_type_ == Url::SchemeType::FILE) {
        url_.host_ = base_->host_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
            url_.query_.emplace();
            state_ = State::QUERY;
        } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::FRAGMENT;
        } else if (c != END_OF_INPUT) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(
                    input_.substr(static_cast<std::size_t>(pointer_)))) {
                shorten_path();
            } else {
                url_.path_.clear();
            }
            state_ = State::PATH;
            --pointer_;
        }
    } else {
        state_ = State::PATH;
        --pointer_;
    }
    return Step::CONTINUE;
}

// file slash state
BasicUrlParser::Step BasicUrlParser::file_slash_state(int c) {
    if (c == '/' || c == '\\') {
        state_ = State::FILE_HOST;
        return Step::CONTINUE;
    }
    if (base_ != nullptr && base_->scheme_type_ == Url::SchemeType::FILE) {
        url_.host_ = base_->host_;
        const std::string_view base_drive = first_path_segment(base_->path_);
        if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(pointer_))) &&
            is_normalized_windows_drive_letter(base_drive)) {
            url_.append_path_segment(base_drive);
        }
    }
    state_ = State::PATH;
    --pointer_;
    return Step::CONTINUE;
}

// file host state
BasicUrlParser::Step BasicUrlParser::file_host_state(int c) {
    if (c != END_OF_INPUT && c != '/' && c != '\\' && c != '?' && c != '#') {
        buffer_.append(take_run(FILE_HOST_DELIMITERS, [](char) { return true; }));
        return Step::CONTINUE;
    }
    --pointer_;
    if (!state_override_ && is_windows_drive_letter(buffer_)) {
        // The drive letter is not a host: it starts the path state's first segment.
        url_.path_.push_back('/');
        segment_start_ = url_.path_.size();
        url_.path_.append(buffer_);
        buffer_.clear();
        state_ = State::PATH;
    } else if (buffer_.empty()) {
        url_.host_.emplace();
        state_ = State::PATH_START;
    } else {
        auto host = url_host::parse_host(std::move(buffer_), url_host::HostParseMode::SPECIAL);
        if (!host) return Step::FAILURE;
        if (*host == "localhost") host->clear();
        url_.host_ = std::move(host);
        buffer_.clear();
        state_ = State::PATH_START;
    }
    return Step::CONTINUE;
}

// path start state
BasicUrlParser::Step BasicUrlParser::path_start_state(int c) {
    if (url_.is_special()) {
        state_ = State::PATH;
        if (c != '/' && c != '\\') --pointer_;
    } else if (!state_override_ && c == '?') {
        url_.query_.emplace();
        state_ = State::QUERY;
    } else if (!state_override_ && c == '#') {
        url_.fragment_.emplace();
        state_ = State::FRAGMENT;
    } else if (c != END_OF_INPUT) {
        state_ = State::PATH;
        if (c != '/') --pointer_;
    } else if (state_override_ && !url_.host_) {
        url_.append_path_segment("");
    }
    return Step::CONTINUE;
}

// A shortcut through the path state with the same result. When the rest of the path holds no
// byte to encode, no backslash and no segment starting with "." or "%" (so no dot segment),
// every segment is appended as it stands: the whole run is copied at once and its last segment
// left open for the delimiter that ends it. File URLs, with their drive letters, and the
// setters take the step-by-step way. Tried once per parse, so a path that needs the long way
// is not scanned again at each segment.
bool BasicUrlParser::take_plain_path() {
    if (plain_path_tried_ || state_override_ || url_.scheme_type_ == Url::SchemeType::FILE)
        return false;
    plain_path_tried_ = true;
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t last_segment = start;
    std::size_t index = start;
    for (;; ++index) {
        while (index < input_.size() &&
               !PLAIN_PATH_STOPS[static_cast<unsigned char>(input_[index])])
            ++index;
        if (index == input_.size()) break;
        const char c = input_[index];
        if (c == '/') {
            last_segment = index + 1;
            continue;
        }
        if (c == '?' || c == '#') break;
        if (c == '.' || c == '%') {
            if (index == last_segment) return false;
            continue;
        }
        return false; // a backslash or a byte to encode
    }
    std::string& path = url_.path_;
    path.push_back('/');
    segment_start_ = path.size() + (last_segment - start);
    path.append(input_.substr(start, index - start));
    pointer_ = static_cast<std::ptrdiff_t>(index) - 1;
    return true;
}

// path state. The segment in progress (the standard's buffer) is written straight into the
// URL's path after its "/"; segment_start_ marks where its text begins.
BasicUrlParser::Step BasicUrlParser::path_state(int c) {
    std::string& path = url_.path_;
    const bool special = url_.is_special();
    const bool slash = c == '/' || (special && c == '\\');
    const bool stops_at_query = !state_override_;
    if (c != END_OF_INPUT && !slash && (!stops_at_query || (c != '?' && c != '#'))) {
        if (!segment_start_ && take_plain_path()) return Step::CONTINUE;
        if (!segment_start_) {
            path.push_back('/');
            segment_start_ = path.size();
        }
        // The userinfo set holds the path set and both slashes.
        encode_run(path, EncodeSet::PATH, EncodeSet::USERINFO, [special, stops_at_query](char d) {
            return d == '/' || (special && d == '\\') || (stops_at_query && (d == '?' || d == '#'));
        });
        return Step::CONTINUE;
    }
    const std::string_view buffer =
        segment_start_ ? std::string_view(path).substr(*segment_start_) : std::string_view{};
    // Dot segments are at most six bytes and start with "." or "%"; most segments are neither.
    const bool maybe_dots =
        !buffer.empty() && buffer.size() <= 6 && (buffer[0] == '.' || buffer[0] == '%');
    if (maybe_dots && (is_double_dot_segment(buffer) || is_single_dot_segment(buffer))) {
        const bool double_dot = is_double_dot_segment(buffer);
        path.resize(*segment_start_ - 1);
        if (double_dot) shorten_path();
        if (!slash) url_.append_path_segment("");
    } else if (!segment_start_) {
        url_.append_path_segment("");
    } else if (url_.scheme_type_ == Url::SchemeType::FILE && *segment_start_ == 1 &&
               is_windows_drive_letter(buffer)) {
        // The first segment of a file URL's path is a drive letter: its "|" becomes ":".
        path[*segment_start_ + 1] = ':';
    }
    segment_start_.reset();
    if (c == '?') {
        url_.query_.emplace();
        state_ = State::QUERY;
    } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::FRAGMENT;
    }
    return Step::CONTINUE;
}

// opaque path state
BasicUrlParser::Step BasicUrlParser::opaque_path_state(int c) {
    if (c == '?') {
        url_.query_.emplace();
        state_ = State::QUERY;
    } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::FRAGMENT;
    } else if (c == ' ') {
        // A space right before the query or fragment is encoded so that it survives.
        const std::string_view rest = remaining();
        url_.path_.append(rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ");
    } else if (c != END_OF_INPUT) {
        // The path set holds the C0 control set, "?", "#" and space.
        encode_run(url_.path_, EncodeSet::C0_CONTROL, EncodeSet::PATH,
                   [](char d) { return d == '?' || d == '#' || d == ' '; });
    }
    return Step::CONTINUE;
}

// query state (UTF-8 only: each code point is encoded as it comes, which gives the same
// result as encoding the whole buffer at its end)
BasicUrlParser::Step BasicUrlParser::query_state(int c) {
    if ((!state_override_ && c == '#') || c == END_OF_INPUT) {
        if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::FRAGMENT;
        }
    } else {
        const bool stops_at_fragment = !state_override_;
        // The special-query set holds both query sets and "#".
        encode_run(*url_.query_, url_.is_special() ? EncodeSet::SPECIAL_QUERY : EncodeSet::QUERY,
                   EncodeSet::SPECIAL_QUERY,
                   [stops_at_fragment](char d) { return stops_at_fragment && d == '#'; });
    }
    return Step::CONTINUE;
}

// fragment state
BasicUrlParser::Step BasicUrlParser::fragment_state(int c) {
    if (c != END_OF_INPUT) {
        encode_run(*url_.fragment_, EncodeSet::FRAGMENT, EncodeSet::FRAGMENT,
                   [](char) { return false; });
    }
    return Step::CONTINUE;
}

} // namespace zelqa::base
