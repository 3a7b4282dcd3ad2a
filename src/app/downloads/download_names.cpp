#include "app/downloads/download_names.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/sys/directories.hpp"
#include "base/sys/file_io.hpp"
#include "base/text/unicode_text.hpp"

namespace zelqa::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FALLBACK_FINISHED_NAME = "File";
constexpr std::string_view REMOVED_ASCII = "\"*/:<>?\\|";
// user-dirs.dirs holds a handful of lines.
constexpr std::size_t USER_DIRS_MAX_BYTES = 1024 * 1024;

// The last component of a path as the usual path rules see it: empty and "." components do not
// count, and a path ending in ".." has none.
std::optional<std::string_view> final_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

// The final component when it is text, else the fallback.
std::string_view final_component_text(std::optional<std::string_view> path,
                                      std::string_view fallback) {
    if (!path) return fallback;
    const auto component = final_component(*path);
    if (!component || !base::is_valid_utf8(*component)) return fallback;
    return *component;
}

bool is_removed(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    return c < 0x80 && REMOVED_ASCII.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_trimmed(char c) { return c == '.' || c == ' '; }

// Anything at the path, a dangling symbolic link included, makes it taken; a failed look-up counts
// as free.
bool is_taken(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::size_t name_byte_limit(const fs::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Drops whole UTF-8 sequences from the end until at most `bytes` remain.
void shorten_utf8(std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}

// stem + suffix + dot_ext, shortened so that the file system can hold the name: a name over the
// limit could never be written, and the download would be lost. Stem and extension may each keep
// half the room when they need it, so a long stem keeps its extension and a long extension leaves
// the stem in front of it: a name that started with the extension's "." would hide the file.
std::string fitted_name(std::string stem, std::string_view suffix, std::string dot_ext,
                        std::size_t limit) {
    const std::size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
    if (stem.size() + dot_ext.size() > room) {
        shorten_utf8(dot_ext, room - std::min(stem.size(), room / 2));
        if (dot_ext == ".") dot_ext.clear();
        shorten_utf8(stem, room - dot_ext.size());
    }
    return stem + std::string(suffix) + dot_ext;
}

// Stem and extension: the extension follows the last "." unless that "." starts the name.
std::pair<std::string_view, std::optional<std::string_view>> split_extension(
    std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string> non_empty(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_from_password_database() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return non_empty(found->pw_dir);
}

// One line of user-dirs.dirs, read as xdg-user-dirs reads it: XDG_DOWNLOAD_DIR="$HOME/..." or an
// absolute path in double quotes, a backslash taking the next character literally.
std::optional<fs::path> parse_download_dir_line(std::string_view line,
                                                const std::optional<std::string>& home) {
    const auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    const auto take = [&](std::string_view prefix) {
        if (!line.starts_with(prefix)) return false;
        line.remove_prefix(prefix.size());
        return true;
    };
    skip_blanks();
    if (!take("XDG_DOWNLOAD_DIR")) return std::nullopt;
    skip_blanks();
    if (!take("=")) return std::nullopt;
    skip_blanks();
    if (!take("\"")) return std::nullopt;

    std::string dir;
    if (take("$HOME/") || (line.starts_with("$HOME\"") && take("$HOME"))) {
        if (!home) return std::nullopt;
        dir = *home + "/";
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        dir += line[i];
    }
    return fs::path(dir);
}

} // namespace

DownloadEnvironment DownloadEnvironment::from_process() {
    DownloadEnvironment env;
    env.home = non_empty(std::getenv("HOME"));
    if (!env.home) env.home = home_from_password_database();
    env.xdg_config_home = non_empty(std::getenv("XDG_CONFIG_HOME"));
    env.tmpdir = non_empty(std::getenv("TMPDIR"));
    return env;
}

std::string clean_download_name(std::string_view proposed_path) {
    std::string_view name = final_component_text(proposed_path, FALLBACK_DOWNLOAD_NAME);

    const std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos) name.remove_prefix(separator + 1);

    while (!name.empty() && is_trimmed(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_trimmed(name.back())) name.remove_suffix(1);
    if (name.empty()) return std::string(FALLBACK_DOWNLOAD_NAME);

    std::string cleaned;
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < name.size() && kept < MAX_DOWNLOAD_NAME_CHARS;) {
        // The name is valid UTF-8 here, so every position decodes.
        const auto [c, length] = *base::decode_utf8_at(name, pos);
        if (!is_removed(c)) {
            cleaned.append(name.substr(pos, length));
            ++kept;
        }
        pos += length;
    }
    if (cleaned.empty() || cleaned == "." || cleaned == "..")
        return std::string(FALLBACK_DOWNLOAD_NAME);
    return cleaned;
}

std::optional<fs::path> user_download_dir(const DownloadEnvironment& env) {
    fs::path config;
    // Relative values of XDG_CONFIG_HOME are invalid and ignored, as the base-directory rules say.
    if (env.xdg_config_home && fs::path(*env.xdg_config_home).is_absolute()) {
        config = *env.xdg_config_home;
    } else if (env.home) {
        config = fs::path(*env.home) / ".config";
    } else {
        return std::nullopt;
    }
    // A FIFO or a device in its place is never waited on: it counts as no file.
    const auto text = base::read_regular_file(config / "user-dirs.dirs", USER_DIRS_MAX_BYTES);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::optional<fs::path> dir;
    for (std::string line; std::getline(lines, line);) {
        // The last entry wins.
        if (auto parsed = parse_download_dir_line(line, env.home)) dir = std::move(parsed);
    }
    return dir;
}

fs::path download_folder(const DownloadEnvironment& env) {
    if (auto dir = user_download_dir(env)) return *dir;
    if (env.home) return *env.home;
    if (env.tmpdir) return *env.tmpdir;
    return "/tmp";
}

void create_download_folder(const fs::path& folder) {
    // A failure shows up when the download is written.
    (void)base::make_directories(folder, DOWNLOAD_DIR_MODE);
}

fs::path free_download_path(const fs::path& folder, std::string_view name,
                            const std::set<fs::path>& held) {
    const std::size_t limit = name_byte_limit(folder);
    const auto [stem, extension] = split_extension(name);
    const std::string dot_ext =
        extension && !extension->empty() ? "." + std::string(*extension) : "";
    const auto is_free = [&](const fs::path& path) {
        return !held.contains(path) && !is_taken(path);
    };

    fs::path candidate =
        folder / (name.size() <= limit ? std::string(name)
                                       : fitted_name(std::string(stem), "", dot_ext, limit));
    if (is_free(candidate)) return candidate;
    for (int n = 1; n <= MAX_DOWNLOAD_NAME_SUFFIX; ++n) {
        candidate =
            folder / fitted_name(std::string(stem), " (" + std::to_string(n) + ")", dot_ext, limit);
        if (is_free(candidate)) return candidate;
    }
    return folder / fitted_name(std::string(stem), "-download", "", limit);
}

fs::path DownloadReservations::reserve(const fs::path& folder, std::string_view name) {
    const std::lock_guard lock(mutex_);
    fs::path path = free_download_path(folder, name, held_);
    held_.insert(path);
    return path;
}

void DownloadReservations::release(const fs::path& path) {
    const std::lock_guard lock(mutex_);
    held_.erase(path);
}

fs::path download_destination(std::string_view proposed_path, const DownloadEnvironment& env,
                              DownloadReservations& reservations) {
    const std::string name = clean_download_name(proposed_path);
    const fs::path folder = download_folder(env);
    create_download_folder(folder);
    return reservations.reserve(folder, name);
}

DownloadNotice download_finished_notice(DownloadResult result,
                                        std::optional<std::string_view> written_path) {
    if (result == DownloadResult::failed)
        return {"Download Failed", "Zelqa could not complete the file download."};
    return {"Download Complete",
            "Saved " + std::string(final_component_text(written_path, FALLBACK_FINISHED_NAME)) +
                " to your Downloads folder."};
}

} // namespace zelqa::app
