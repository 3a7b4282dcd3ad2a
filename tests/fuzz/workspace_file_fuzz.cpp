// The workspace-file loader on arbitrary file contents: it never crashes, and whatever it gives
// is a workspace origin that the normaliser gives back unchanged, which saves and loads back as
// itself. The bytes go through a real file in a private directory, as at start-up.
#include "app/workspace/origin.hpp"
#include "app/workspace/workspace_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

using zelqa::base::Url;

void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// A private directory for one input, removed afterwards.
class ConfigDir {
public:
    ConfigDir() {
        // Memory-backed when available: every accepted input is also saved, with an fsync.
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "workspace-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a directory", pattern);
        path_ = pattern;
    }
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;
    ~ConfigDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path) {
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot read", path.string());
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return content;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write", path.string());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) fail("cannot write", path.string());
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

void check_origin(const Url& origin) {
    const std::string text = zelqa::app::origin_text(origin);
    const auto again = zelqa::app::normalize_workspace_url(text);
    if (!again || !(*again == origin)) fail("loaded origin is not a normalised one", origin.href());
    if (origin.pathname() != "/" || origin.has_credentials() || origin.query() ||
        origin.fragment()) {
        fail("loaded origin carries more than scheme, host and port", origin.href());
    }
    const bool secure = origin.scheme() == "https";
    const bool local = origin.scheme() == "http" && zelqa::app::is_loopback_host(origin.hostname());
    if (!(secure || local) || zelqa::app::is_shell_host(origin.hostname()))
        fail("loaded origin not allowed", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ConfigDir dir;
    const std::filesystem::path file = dir.path() / zelqa::app::WORKSPACE_CONFIG_FILE;
    write_file(file, bytes);
    const auto loaded = zelqa::app::load_workspace_origin(dir.path());
    if (read_file(file) != bytes) fail("loading changed the file", bytes);
    if (!loaded) return 0;
    check_origin(*loaded);
    // A saved origin loads back as itself.
    if (const auto saved = zelqa::app::save_workspace_origin(dir.path(), *loaded); !saved) {
        fail("save failed", saved.error());
    }
    const auto reloaded = zelqa::app::load_workspace_origin(dir.path());
    if (!reloaded || !(*reloaded == *loaded))
        fail("saved origin does not load back", loaded->href());
    return 0;
}
