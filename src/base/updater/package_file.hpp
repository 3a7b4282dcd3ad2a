#pragma once
// The package being downloaded beside the program. It is recorded for the whole process, so that
// the program's exit can remove it while the download thread may still be writing; from the start
// of the exit on, no package file is created and none is installed.
#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "base/sys/atomic_file.hpp"

namespace zelqa::base {

class PackageFile {
public:
    // errno when the file cannot be created; ECANCELED once the exit has begun.
    [[nodiscard]] static std::expected<PackageFile, int> create(
        const std::filesystem::path& target);

    PackageFile(PackageFile&&) noexcept = default;
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    // Forgets the record and removes the file unless it was installed.
    ~PackageFile();

    [[nodiscard]] AtomicFile& file() { return file_; }

    // AtomicFile::commit, unless the exit has begun: then the file is removed and the failure is
    // a RENAME with ECANCELED.
    [[nodiscard]] std::expected<void, AtomicFile::Failure> install(mode_t mode);

private:
    explicit PackageFile(AtomicFile file) : file_(std::move(file)) {}

    AtomicFile file_;
};

// For the program's exit: removes the package file being downloaded or verified, if there is one,
// and refuses every later one. Safe on any thread, while the download goes on.
void abandon_package_download();

} // namespace zelqa::base
