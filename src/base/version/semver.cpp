/*
 * Parses semantic versions from text, orders them and writes them back. parse_version cuts the
 * text at its separators, checks each number and identifier, and stops at the first error with a
 * message that quotes the text; parse_version_tag tidies the text and then calls it. Ordering goes
 * from the three numbers to the pre-release and last to the build list, with one list comparison
 * serving both.
 */
#include "base/version/semver.hpp"

#include "base/text/unicode_text.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace zelqa::base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Gives nothing for empty text, a sign, a leading zero or a value beyond 64 bits: "0" passes, "01"
// and "18446744073709551616" do not.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part. Callers
// rely on this to reject missing pieces. The parts are views and must not outlive the text behind
// s.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto pos = s.find(sep);
        parts.push_back(s.substr(0, pos));
        if (pos == std::string_view::npos) return parts;
        s.remove_prefix(pos + 1);
    }
}

// Identifiers of a pre-release (numeric ones without leading zeros) or of build metadata.
enum class IdentifierKind { pre_release, build };

std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view s,
                                                                       IdentifierKind kind) {
    std::vector<std::string> out;
    for (auto id : split(s, '.')) {
        if (id.empty()) return std::unexpected("empty identifier");
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return std::unexpected("invalid character in identifier \"" + std::string(id) + "\"");
        // The rule covers only identifiers made up of digits: "0" and "0a" pass, while "01" fails
        // in a pre-release but passes in build metadata.
        if (kind == IdentifierKind::pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0')
            return std::unexpected("leading zero in numeric identifier \"" + std::string(id) +
                                   "\"");
        out.emplace_back(id);
    }
    return out;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones, which compare in ASCII
// order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool an = is_numeric(a), bn = is_numeric(b);
    if (an && bn) {
        // Without leading zeros a longer digit string is the larger number; build identifiers may
        // carry zeros, so strip them first.
        auto strip = [](std::string_view s) {
            auto nz = s.find_first_not_of('0');
            return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
        };
        // Working on digit strings instead of converted integers means that no length can
        // overflow: "10" outranks "9" by two digits to one.
        auto sa = strip(a), sb = strip(b);
        if (sa.size() != sb.size()) return sa.size() <=> sb.size();
        if (auto c = sa.compare(sb); c != 0) return c <=> 0;
        // Equal values with different zeros, such as "07" and "7", still rank apart, the longer
        // one higher. Without this, operator== would call two different build texts equal.
        return a.size() <=> b.size();
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(const std::vector<std::string>& a,
                                              const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    // When one list is the start of the other, the shorter ranks lower: "alpha" comes before
    // "alpha.1".
    return a.size() <=> b.size();
}

} // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
    auto fail = [&](const std::string& why) {
        return std::unexpected("invalid version \"" + std::string(text) + "\": " + why);
    };
    std::string_view rest = text;
    std::string_view build_text, pre_text;
    // The flags tell "1.0.0-" from "1.0.0": the first has an empty pre-release, which
    // parse_identifiers rejects, while the second has none.
    bool has_build = false, has_pre = false;
    // The plus is cut off before the dash is looked for, because build metadata may hold dashes
    // itself: in "1.0.0+a-b" the dash belongs to the build.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        build_text = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre_text = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_pre = true;
    }
    auto core = split(rest, '.');
    if (core.size() != 3) return fail("expected MAJOR.MINOR.PATCH");
    Version v;
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = parse_number(core[i]);
        if (!n)
            return fail("\"" + std::string(core[i]) + "\" is not a number without leading zeros");
        *fields[i] = *n;
    }
    if (has_pre) {
        auto ids = parse_identifiers(pre_text, IdentifierKind::pre_release);
        if (!ids) return fail("pre-release: " + ids.error());
        v.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = parse_identifiers(build_text, IdentifierKind::build);
        if (!ids) return fail("build metadata: " + ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

std::expected<Version, std::string> parse_version_tag(std::string_view text) {
    auto s = trim_unicode_white_space(text);
    while (s.starts_with('v')) s.remove_prefix(1);
    // Error messages quote the text as trimmed here, without its leading "v".
    return parse_version(s);
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A pre-release ranks below the release itself.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Reached only when both versions have a pre-release or neither has; two empty lists compare
    // equal.
    return compare_identifier_lists(a.pre_release, b.pre_release);
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = compare_precedence(a, b); c != 0) return c;
    return compare_identifier_lists(a.build, b.build);
}

std::string Version::to_string() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    auto append = [&](char sep, const std::vector<std::string>& ids) {
        // An empty list writes nothing, not even its separator, so a parsed version comes back as
        // the text it was parsed from.
        for (std::size_t i = 0; i < ids.size(); ++i) s += (i == 0 ? sep : '.') + ids[i];
    };
    append('-', pre_release);
    append('+', build);
    return s;
}

} // namespace zelqa::base
