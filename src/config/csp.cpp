/*
 * Builds the two header values sent with a stored file. The policy is the configured text copied
 * directive by directive, with the store's hashes for the page appended where they apply. The
 * content type comes from the end of the path alone, not from the file's bytes.
 */
#include "config/csp.hpp"

#include "base/text/ascii_case.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zelqa::config {

std::string content_security_policy_for(std::string_view configured, const AssetStore& store,
                                        std::string_view page) {
    const std::vector<HashEntry> hashes = store.csp_hashes(page);
    std::string policy;
    std::string_view rest = configured;
    while (!rest.empty()) {
        // The last directive may have no closing semicolon: find then gives npos, which is cut to
        // the remaining length, and the clamp on the next removal leaves rest empty and ends the
        // loop.
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view directive = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!policy.empty()) {
            policy += ';';
        }
        policy += directive;
        // Directives after the first keep the space that followed the semicolon, so " script-src
        // 'self'" is skipped to "script-src" for the comparison while the copied text stays
        // unchanged.
        std::string_view name =
            directive.substr(std::min(directive.find_first_not_of(' '), directive.size()));
        name = name.substr(0, name.find(' '));
        for (const HashEntry& hash : hashes) {
            if ((hash.kind == HashKind::Script && name == "script-src") ||
                (hash.kind == HashKind::Style && name == "style-src")) {
                policy += ' ';
                policy += hash.text;
            }
        }
    }
    return policy;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> TYPES{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
    }};
    // No suffix in the table is the tail of another, so the order does not matter: "app.json" does
    // not end with ".js".
    for (const auto& [suffix, type] : TYPES) {
        if (base::ascii_ends_with_ci(path, suffix)) {
            return type;
        }
    }
    return "application/octet-stream";
}

} // namespace zelqa::config
