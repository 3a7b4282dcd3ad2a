// Runs the page scripts in a real JavaScript engine (node) with a small page model; the checks
// themselves are in page_scripts_check.js.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/window/bridge_script.hpp"
#include "shell/command_bridge.hpp"
#include "shell/opener.hpp"
#include "shell/page_scripts/notification_script.hpp"

namespace zelqa::app {
namespace {

// The same value is written into ipc.js and handed to the checker as an argument. It stands
// between single quotes on the shell command line, so it must not contain a single quote itself.
constexpr const char* INVOKE_KEY = "rB0c!x7?Kq=wm.9LzT2@";

// Owns a fresh directory for one test. An empty path means that it could not be made, and the
// destructor then removes nothing.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zelqa-page-scripts-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so the pattern must be
        // writable.
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The overload with an error code reports file system errors there instead of throwing out
        // of a destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct CommandRun {
    // Stays -1 when popen fails, and is set to -1 when the command did not exit normally. Exit
    // codes are never negative, so the two cannot be mixed up.
    int status = -1;
    std::string output;
};

CommandRun run_command(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), read);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(PageScripts, BehaveInAJavaScriptEngine) {
    if (run_command("command -v node").status != 0) GTEST_SKIP() << "node is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_file(dir.path / "bridge.js",
               render_bridge_script("https://app.zelqa.ai", "linux", "1.0.2", "Alt+Shift+Space"));
    write_file(dir.path / "ipc.js", shell::command_bridge_script(INVOKE_KEY));
    write_file(dir.path / "opener.js", shell::opener_page_script());
    write_file(dir.path / "notification.js", shell::notification_page_script());

    const std::string checker = std::string(ZELQA_SOURCE_DIR) + "/tests/unit/page_scripts_check.js";
    const CommandRun run =
        run_command("node '" + checker + "' '" + dir.path.string() + "' '" + INVOKE_KEY + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    // Exit code 0 alone is not enough: a checker that stopped early without an error would not
    // have printed this text.
    EXPECT_NE(run.output.find("checks passed"), std::string::npos) << run.output;
}

TEST(BridgeScript, WritesTheOriginAsAJsonLiteral) {
    const std::string script =
        render_bridge_script("https://a.example:8443", "linux", "1.0.2", "Unavailable on Wayland");
    EXPECT_NE(script.find("var allowedOrigin = \"https://a.example:8443\";"), std::string::npos);
    EXPECT_NE(script.find("toggleShortcut: 'Unavailable on Wayland'"), std::string::npos);
    EXPECT_NE(script.find("shell: 'webkitgtk'"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos); // every marker filled

    // The quote inside the origin has to come out as \" so that the literal does not end there and
    // alert(1) stays text.
    const std::string hostile =
        render_bridge_script("https://a.example\";alert(1);//", "linux", "1.0.2", "x");
    EXPECT_NE(hostile.find(R"("https://a.example\";alert(1);//")"), std::string::npos);
}

} // namespace
} // namespace zelqa::app
