#include "shell/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace zelqa::shell {
namespace {

TEST(DesktopEntry, ExecArgumentIsQuotedThenEscapedAsAValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/zelqa-ai", R"("/usr/bin/zelqa-ai")"},
        {"/opt/My Apps/zelqa-ai", R"("/opt/My Apps/zelqa-ai")"},
        // A literal dollar sign is \\$ in the file, a literal backslash four backslashes.
        {"/opt/a$b/zelqa-ai", R"("/opt/a\\$b/zelqa-ai")"},
        {"/opt/a\\b/zelqa-ai", R"("/opt/a\\\\b/zelqa-ai")"},
        {"/opt/a\"b/zelqa-ai", R"("/opt/a\\"b/zelqa-ai")"},
        {"/opt/a`b/zelqa-ai", R"("/opt/a\\`b/zelqa-ai")"},
        {"/opt/100%/zelqa-ai", R"("/opt/100%%/zelqa-ai")"},
        {"/opt/a'b;c&d|e<f>g~h*i?j#k(l)m/zelqa-ai", R"("/opt/a'b;c&d|e<f>g~h*i?j#k(l)m/zelqa-ai")"},
        {"/opt/a\nb\tc/zelqa-ai", R"("/opt/a\nb\tc/zelqa-ai")"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(desktop_exec_argument(path), expected) << path;
}

TEST(DesktopEntry, StringValueEscapes) {
    EXPECT_EQ(desktop_string_value("Zelqa"), "Zelqa");
    EXPECT_EQ(desktop_string_value(" a b"), "\\sa b");
    EXPECT_EQ(desktop_string_value("a\\b\nc\rd\te"), "a\\\\b\\nc\\rd\\te");
}

TEST(DesktopEntry, UrlSchemeValidity) {
    const std::pair<std::string, bool> cases[] = {
        {"zelqa", true},    {"Zelqa", true},    {"web+zelqa", true}, {"a.b-c9", true},
        {"", false},        {"9zelqa", false},  {"zel qa", false},   {"zelqa;", false},
        {"zelqa/x", false}, {"zelqa\n", false}, {"-zelqa", false},
    };
    for (const auto& [scheme, expected] : cases)
        EXPECT_EQ(is_valid_url_scheme(scheme), expected) << scheme;
}

TEST(DesktopEntry, HandlerEntryText) {
    EXPECT_EQ(url_handler_entry("Zelqa", "/opt/Zelqa App/zelqa-ai", {"zelqa", "web+zelqa"}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Zelqa\n"
              "Exec=\"/opt/Zelqa App/zelqa-ai\" %u\n"
              "Terminal=false\n"
              "NoDisplay=true\n"
              "MimeType=x-scheme-handler/zelqa;x-scheme-handler/web+zelqa;\n");
}

} // namespace
} // namespace zelqa::shell
