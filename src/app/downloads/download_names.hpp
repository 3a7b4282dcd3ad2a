#pragma once
// Where a download goes: the cleaned file name, the Downloads folder, a free path; and the notice
// that tells how it ended. Pure rules.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zelqa::app {

inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download";
// Unicode scalar values, not bytes.
inline constexpr std::size_t MAX_DOWNLOAD_NAME_CHARS = 180;
inline constexpr int MAX_DOWNLOAD_NAME_SUFFIX = 999;
// The process umask applies on top.
inline constexpr unsigned DOWNLOAD_DIR_MODE = 0777;

// The environment values the folder choice reads. Tests fill it directly; the program uses
// from_process().
struct DownloadEnvironment {
    std::optional<std::string> home;            // $HOME, else the password database
    std::optional<std::string> xdg_config_home; // $XDG_CONFIG_HOME
    std::optional<std::string> tmpdir;          // $TMPDIR

    static DownloadEnvironment from_process();
};

// The file name a download is saved under, from the path the web view proposes: its final
// component, cut to the part after the last "/" or backslash, trimmed of dots and blanks at both
// ends, without the characters no file name should carry, at most MAX_DOWNLOAD_NAME_CHARS long;
// FALLBACK_DOWNLOAD_NAME when nothing usable remains.
[[nodiscard]] std::string clean_download_name(std::string_view proposed_path);

// The XDG download directory named in user-dirs.dirs, when there is one.
[[nodiscard]] std::optional<std::filesystem::path> user_download_dir(
    const DownloadEnvironment& env);

// The download directory, else the home directory, else TMPDIR, else "/tmp".
[[nodiscard]] std::filesystem::path download_folder(const DownloadEnvironment& env);

// Creates the folder with its missing parents (DOWNLOAD_DIR_MODE); failures are left to the
// download.
void create_download_folder(const std::filesystem::path& folder);

// The first of "name", "stem (1).ext" ... "stem (999).ext" with nothing at it and not in `held`,
// else "stem-download" unchecked. Each candidate is shortened, if needed, to the folder's limit on
// a name's bytes.
[[nodiscard]] std::filesystem::path free_download_path(
    const std::filesystem::path& folder, std::string_view name,
    const std::set<std::filesystem::path>& held = {});

// The paths handed to downloads that have not ended yet. The web view creates a download's file
// only some time after it was given the path, so without them downloads started together would be
// handed one name, and all but one would fail.
class DownloadReservations {
public:
    // A free path for `name` in `folder` that no running download holds; held until release().
    [[nodiscard]] std::filesystem::path reserve(const std::filesystem::path& folder,
                                                std::string_view name);
    // The download at `path` has finished or failed: its file, if any, now speaks for itself.
    void release(const std::filesystem::path& path);

private:
    std::mutex mutex_;
    std::set<std::filesystem::path> held_;
};

// Everything a requested download needs: the cleaned name, the folder (created) and a free path in
// it, reserved until the download ends.
[[nodiscard]] std::filesystem::path download_destination(std::string_view proposed_path,
                                                         const DownloadEnvironment& env,
                                                         DownloadReservations& reservations);

struct DownloadNotice {
    std::string title;
    std::string body;

    bool operator==(const DownloadNotice&) const = default;
};

enum class DownloadResult { succeeded, failed };

// The one notification that tells the user how a download ended.
[[nodiscard]] DownloadNotice download_finished_notice(DownloadResult result,
                                                      std::optional<std::string_view> written_path);

} // namespace zelqa::app
