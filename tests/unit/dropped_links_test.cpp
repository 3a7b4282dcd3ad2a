/*
 * Runs pairs of drop target and payload through droppable_data and compares the optional string it
 * returns with the expected one. The result has three meanings: nullopt leaves the data alone, a
 * string replaces it, and an empty string says that no address in it was kept.
 */
#include "shell/dropped_links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelqa::shell {
namespace {

struct DropCase {
    std::string target;
    std::string data;
    std::optional<std::string> kept; // nothing: the data stays as it is
};

TEST(DroppedLinks, OnlyAddressesTheWindowActsOnAreFollowed) {
    const std::vector<DropCase> cases = {
        {"text/uri-list", "https://app.zelqa.ai/inbox\r\n", "https://app.zelqa.ai/inbox\r\n"},
        {"text/uri-list", "http://127.0.0.1:3000/a", "http://127.0.0.1:3000/a\r\n"},
        {"text/uri-list", "file:///home/u/notes%20one.txt\r\n",
         "file:///home/u/notes%20one.txt\r\n"},
        {"text/uri-list", "javascript:alert(1)\r\n", ""},
        {"text/uri-list", "JavaScript:alert(1)", ""},
        {"text/uri-list", "  javascript:alert(1)  \r\n", ""},
        {"text/uri-list", "java\tscript:alert(1)", ""},
        {"text/uri-list", "java\rscript:alert(1)", ""},
        {"text/uri-list", "data:text/html,<script>x()</script>", ""},
        {"text/uri-list", "about:blank", ""},
        {"text/uri-list", "blob:https://app.zelqa.ai/1", ""},
        {"text/uri-list", "zelqa://open/inbox", ""},
        {"text/uri-list", "not an address", ""},
        {"text/uri-list",
         "# a comment\r\njavascript:alert(1)\r\nfile:///tmp/a.txt\r\n\r\nhttps://x.example/\r\n",
         "file:///tmp/a.txt\r\nhttps://x.example/\r\n"},
        {"_NETSCAPE_URL", "https://app.zelqa.ai/inbox\nInbox", std::nullopt},
        {"_NETSCAPE_URL", "javascript:alert(1)\nLink", ""},
        {"_NETSCAPE_URL", " JAVASCRIPT:alert(1)", ""},
        {"_NETSCAPE_URL", "", ""},
        // The engine follows neither; a page may read them, and text may be dropped into a field.
        {"text/plain", "javascript:alert(1)", std::nullopt},
        {"text/html", "<a href=\"javascript:alert(1)\">x</a>", std::nullopt},
    };
    for (const auto& c : cases) {
        // Optionals are compared, so nullopt where "" is expected fails: a refused address must be
        // blanked, not passed through.
        EXPECT_EQ(droppable_data(c.target, c.data), c.kept) << c.target << ": " << c.data;
    }
}

} // namespace
} // namespace zelqa::shell
