/*
 * Escapes bytes as "%XX" for URL text, turns such escapes back into bytes, and serialises name and
 * value pairs as form data. Both encoders ask the in_set table whether a byte must be escaped and
 * pass it to append_percent_encoded_byte. Decoding uses no encode set.
 */
#include "base/url/url_percent_encode.hpp"

#include "base/text/ascii_text.hpp"
#include "base/url/url.hpp"

namespace zelqa::base {

namespace percent_encode {

namespace {

constexpr char UPPER_HEX[] = "0123456789ABCDEF";

} // namespace

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    // The high four bits pick the first digit and the low four the second, so 0x2F gives "%2F".
    // The array has no terminator, hence the explicit length.
    const char encoded[3] = {'%', UPPER_HEX[byte >> 4], UPPER_HEX[byte & 0xF]};
    out.append(encoded, 3);
}

// UTF-8 percent-encode (run over a whole string): copy the runs that need no encoding in one
// piece, since most input needs none.
void utf8_percent_encode(std::string& out, std::string_view input, EncodeSet set) {
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        if (in_set(byte, set)) {
            out.append(input.data() + run_start, i - run_start);
            append_percent_encoded_byte(out, byte);
            run_start = i + 1;
        }
    }
    out.append(input.data() + run_start, input.size() - run_start);
}

// Percent-decode a byte sequence.
std::string percent_decode(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Two characters must follow the percent sign, so a cut-off "%4" at the end is copied as
        // it stands.
        if (input[i] == '%' && i + 2 < input.size()) {
            const int high = ascii_hex_value(input[i + 1]);
            const int low = ascii_hex_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                output.push_back(static_cast<char>(high * 16 + low));
                // Skips both digits. Decoded bytes are not scanned again, so "%2541" becomes "%41"
                // and not "A".
                i += 2;
                continue;
            }
        }
        output.push_back(input[i]);
    }
    return output;
}

} // namespace percent_encode

// application/x-www-form-urlencoded serializer
std::string form_urlencoded_serialize(
    const std::vector<std::pair<std::string, std::string>>& tuples) {
    using percent_encode::EncodeSet;
    // Percent-encode after encoding with spaceAsPlus: space becomes "+", the rest of the
    // form set becomes "%XX".
    const auto encode = [](std::string& out, std::string_view text) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // Space is in the form set too, so this test must come first or it would be written as
            // "%20".
            if (byte == ' ') {
                out.push_back('+');
            } else if (percent_encode::in_set(byte, EncodeSet::FORM_URLENCODED)) {
                percent_encode::append_percent_encoded_byte(out, byte);
            } else {
                out.push_back(c);
            }
        }
    };
    std::string output;
    for (const auto& [name, value] : tuples) {
        // Each pair writes at least "=", so output is empty only before the first one.
        if (!output.empty()) output.push_back('&');
        encode(output, name);
        output.push_back('=');
        encode(output, value);
    }
    return output;
}

} // namespace zelqa::base
