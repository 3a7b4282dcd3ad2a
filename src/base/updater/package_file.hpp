#pragma once
// The package being downloaded beside the program. It is recorded for the whole process, so that
// the program's exit can remove it while the download thread may still be writing; from the start
// of the exit on, no package file is created and none is installed.
//
// Its writer holds an exclusive lock on it from its creation until it is renamed into place or
// removed, and its name carries a marker of its own: the start-up sweep of packages that earlier
// processes left behind removes only marked files it can lock, so another process's download (a
// second session of the same user) and the user's own files beside the program stay.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/sys/program_image.hpp"
#include "base/sys/unique_fd.hpp"

namespace zelqa::base {

class PackageFile {
public:
    enum class Step { WRITE, MODE, TARGET_REPLACED, RENAME };
    struct Failure {
        Step step;
        int error; // errno of the failing call
    };

    // A new private (0600) file beside `target`, locked. errno when it cannot be created;
    // ECANCELED once the exit has begun.
    [[nodiscard]] static std::expected<PackageFile, int> create(
        const std::filesystem::path& target);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    // Forgets the record and removes the file unless it was installed.
    ~PackageFile();

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    [[nodiscard]] std::expected<void, int> sync();

    // Flushes, sets `mode` and renames the file over `target` if that path still names the file
    // recorded there (else TARGET_REPLACED). On any failure the file is removed and the target
    // is left as it was; once the exit has begun, the failure is a RENAME with ECANCELED.
    [[nodiscard]] std::expected<void, Failure> install(mode_t mode, const FileIdentity& target);

private:
    PackageFile(std::filesystem::path path, UniqueFd fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}
    std::unexpected<Failure> fail(Step step, int error);

    std::filesystem::path path_; // empty once renamed or removed
    UniqueFd fd_;                // holds the lock; closed only after the rename or the removal
};

// Whether `name` is one that create() gives a package beside a target named `target_name`.
[[nodiscard]] bool is_package_file_name(std::string_view name, std::string_view target_name);

// Removes the packages that earlier processes left beside `target` (killed mid-download, or the
// machine went down): regular files of this user with a package name that no process holds
// locked. Links, directories, other users' files, other names and packages still being written
// stay.
void remove_leftover_packages(const std::filesystem::path& target);

// For the program's exit: removes the package file being downloaded or verified, if there is one,
// and refuses every later one. Safe on any thread, while the download goes on.
void abandon_package_download();

} // namespace zelqa::base
