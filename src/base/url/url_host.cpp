#include "base/url/url_host.hpp"

#include "base/text/ascii_case.hpp"
#include "base/text/ascii_text.hpp"
#include "base/url/url_percent_encode.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zelqa::base::url_host {

namespace {

constexpr char LOWER_HEX[] = "0123456789abcdef";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Forbidden host code point
constexpr bool is_forbidden_host_code_point(char c) {
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
    }
}

// Forbidden domain code point
constexpr bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

// For each ASCII byte of a domain: its lower-case form, or 0 when it is a forbidden domain code
// point. One lookup does both steps that finish domain to ASCII.
// Non-ASCII bytes map to 0 as well: they need UTS #46.
constexpr std::array<char, 256> DOMAIN_ASCII = [] {
    std::array<char, 256> table{};
    for (unsigned b = 0; b < 128; ++b) {
        const char c = static_cast<char>(b);
        table[b] = is_forbidden_domain_code_point(c) ? '\0' : ascii_lower(c);
    }
    return table;
}();

// A label that starts with "xn--" in any case is punycode and must be checked by UTS #46.
bool starts_with_ace_prefix(std::string_view domain, std::size_t label_start) {
    return ascii_starts_with_ci(domain.substr(label_start), "xn--");
}

// Numbers above this no longer fit any IPv4 part; parsing saturates here instead of overflowing.
constexpr std::uint64_t IPV4_NUMBER_CAP = std::uint64_t{1} << 33;

// IPv4 number parser (the validation-error flag is not needed by anything here)
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : input) {
        unsigned digit = 0;
        if (const int hex = ascii_hex_value(c); radix == 16 && hex >= 0) {
            digit = static_cast<unsigned>(hex);
        } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        if (value > IPV4_NUMBER_CAP) value = IPV4_NUMBER_CAP;
    }
    return value;
}

// Owned here rather than with the GTK layer's owners: the URL library sits below that layer and
// includes none of its headers.
struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The UTS #46 processor with the URL Standard's flags: non-transitional, CheckBidi and
// CheckJoiners on, UseSTD3ASCIIRules off (forbidden code points are checked afterwards).
const UIDNA* uts46() {
    static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        if (U_FAILURE(status) || idna == nullptr) {
            // Without its data ICU cannot process any international domain; that is a broken
            // installation, not an input error.
            std::fprintf(stderr, "ICU UTS #46 processor unavailable: %s\n", u_errorName(status));
            std::abort();
        }
        return std::unique_ptr<UIDNA, IdnaCloser>(idna);
    }();
    return instance.get();
}

// CheckHyphens and VerifyDnsLength are off in the URL Standard; ICU always reports them, so
// those errors are dropped.
constexpr std::uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
    // ICU takes 32-bit lengths; no host comes near that.
    if (domain.size() > INT32_MAX / 8) return std::nullopt;
    std::string output(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(
            uts46(), domain.data(), static_cast<int32_t>(domain.size()), output.data(),
            static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) return std::nullopt;
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
    return std::nullopt;
}

// UTS #46 processing costs more than parsing all the rest of a URL, and hosts repeat (the
// workspace's own, a page's), so each thread keeps its last few results.
class Uts46Cache {
public:
    template <typename Compute>
    std::optional<std::string> get(std::string_view domain, Compute compute) {
        if (domain.size() > MAX_DOMAIN) return compute(domain);
        for (const Entry& entry : entries_) {
            if (entry.used && entry.domain == domain) return entry.result;
        }
        Entry& slot = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        slot.domain.assign(domain);
        slot.result = compute(domain);
        slot.used = true;
        return slot.result;
    }

private:
    static constexpr std::size_t MAX_DOMAIN = 255;
    struct Entry {
        bool used = false;
        std::string domain;
        std::optional<std::string> result;
    };
    std::array<Entry, 16> entries_;
    std::size_t next_ = 0;
};

// Domain to ASCII for a domain that is not plain ASCII: UTS #46, then the checks on its result.
std::optional<std::string> finish_with_uts46(std::string_view domain) {
    thread_local Uts46Cache cache;
    return cache.get(domain, [](std::string_view input) -> std::optional<std::string> {
        auto result = uts46_to_ascii(input);
        if (!result || result->empty()) return std::nullopt;
        for (const char c : *result) {
            if (DOMAIN_ASCII[static_cast<unsigned char>(c)] == '\0') return std::nullopt;
        }
        return result;
    });
}

} // namespace

// IPv4 parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    // A trailing empty part is dropped (a validation error only).
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        const std::string_view part = input.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == numbers.size()) return std::nullopt;
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    std::uint64_t ipv4 = last;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        ipv4 += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(ipv4);
}

// IPv6 parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&input](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8) return std::nullopt;
        if (at(pointer) == ':') {
            if (compress) return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(pointer) != -1 &&
               ascii_hex_value(static_cast<char>(at(pointer))) >= 0) {
            value = value * 0x10 +
                    static_cast<unsigned>(ascii_hex_value(static_cast<char>(at(pointer))));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) return std::nullopt;
            pointer -= length;
            if (piece_index > 6) return std::nullopt;
            unsigned numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer))))
                    return std::nullopt;
                while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
                    const unsigned number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == -1) return std::nullopt;
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

// Domain to ASCII (beStrict false)
std::optional<std::string> domain_to_ascii(std::string domain) {
    // The URL Standard notes that for ASCII input with no label starting with "xn--" this is
    // ASCII lower-casing, which covers nearly every real host; that is done in place. A
    // forbidden ASCII code point fails either way, since UTS #46 without STD3 rules keeps it.
    if (starts_with_ace_prefix(domain, 0)) return finish_with_uts46(domain);
    for (std::size_t i = 0; i < domain.size(); ++i) {
        const auto byte = static_cast<unsigned char>(domain[i]);
        const char lower = DOMAIN_ASCII[byte];
        if (lower == '\0') {
            if (byte >= 0x80) return finish_with_uts46(domain);
            return std::nullopt;
        }
        domain[i] = lower;
        if (lower == '.' && starts_with_ace_prefix(domain, i + 1)) return finish_with_uts46(domain);
    }
    if (domain.empty()) return std::nullopt;
    return domain;
}

// Opaque-host parser
std::optional<std::string> parse_opaque_host(std::string_view input) {
    for (const char c : input) {
        if (is_forbidden_host_code_point(c)) return std::nullopt;
    }
    std::string output;
    percent_encode::utf8_percent_encode(output, input, percent_encode::EncodeSet::C0_CONTROL);
    return output;
}

// Ends in a number checker
bool ends_in_a_number(std::string_view input) {
    if (input.empty()) return false;
    if (input.back() == '.') input.remove_suffix(1);
    const std::size_t dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // Every IPv4 number, "0x" forms included, starts with a digit.
    if (last.empty() || !is_ascii_digit(last[0])) return false;
    const bool all_digits = std::all_of(last.begin(), last.end(), is_ascii_digit);
    return all_digits || parse_ipv4_number(last).has_value();
}

// Host parsing
std::optional<std::string> parse_host(std::string input, HostParseMode mode) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto address = parse_ipv6(std::string_view(input).substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (mode == HostParseMode::OPAQUE) return parse_opaque_host(input);
    std::optional<std::string> ascii_domain;
    if (input.find('%') != std::string_view::npos) {
        ascii_domain = domain_to_ascii(percent_encode::percent_decode(input));
    } else {
        ascii_domain = domain_to_ascii(std::move(input));
    }
    if (!ascii_domain) return std::nullopt;
    if (ends_in_a_number(*ascii_domain)) {
        const auto ipv4 = parse_ipv4(*ascii_domain);
        if (!ipv4) return std::nullopt;
        return serialize_ipv4(*ipv4);
    }
    return ascii_domain;
}

// IPv4 serializer
std::string serialize_ipv4(std::uint32_t address) {
    std::string output;
    output.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) output.push_back('.');
    }
    return output;
}

// IPv6 serializer
std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is compressed.
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < address.size();) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < address.size() && address[end] == 0) ++end;
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    std::string output;
    bool ignore0 = false;
    for (std::size_t piece_index = 0; piece_index < address.size(); ++piece_index) {
        if (ignore0 && address[piece_index] == 0) continue;
        ignore0 = false;
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const std::uint16_t piece = address[piece_index];
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            if (leading && digit == 0 && shift != 0) continue;
            leading = false;
            output.push_back(LOWER_HEX[digit]);
        }
        if (piece_index != 7) output.push_back(':');
    }
    return output;
}

} // namespace zelqa::base::url_host
