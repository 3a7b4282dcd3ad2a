#include "base/updater/package_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace zelqa::base {
namespace {

struct InFlight {
    std::mutex mutex;
    bool exiting = false;
    std::filesystem::path path; // empty when no package file exists
};

// Never destroyed: the download thread may still run while the process exits.
InFlight& in_flight() {
    static auto* record = new InFlight();
    return *record;
}

} // namespace

std::expected<PackageFile, int> PackageFile::create(const std::filesystem::path& target) {
    auto& record = in_flight();
    // Created under the lock, so an exit either finds the file recorded or stops its creation.
    std::lock_guard lock(record.mutex);
    if (record.exiting) return std::unexpected(ECANCELED);
    auto file = AtomicFile::create(target);
    if (!file) return std::unexpected(file.error());
    record.path = file->path();
    return PackageFile(std::move(*file));
}

PackageFile::~PackageFile() {
    if (file_.path().empty()) return;
    auto& record = in_flight();
    std::lock_guard lock(record.mutex);
    if (record.path == file_.path()) record.path.clear();
    // Removed under the lock, so an exit that no longer finds the record finds no file either.
    AtomicFile removed = std::move(file_);
}

std::expected<void, AtomicFile::Failure> PackageFile::install(mode_t mode) {
    auto& record = in_flight();
    // The check and the rename under one lock: once the exit has begun, nothing takes the
    // program's place, whole or half written.
    std::lock_guard lock(record.mutex);
    record.path.clear();
    if (record.exiting) {
        AtomicFile removed = std::move(file_);
        return std::unexpected(AtomicFile::Failure{AtomicFile::Step::RENAME, ECANCELED});
    }
    return file_.commit(mode);
}

void abandon_package_download() {
    auto& record = in_flight();
    std::lock_guard lock(record.mutex);
    record.exiting = true;
    // Removing the name is enough: the download thread may keep writing to a file nobody sees.
    if (!record.path.empty()) ::unlink(record.path.c_str());
    record.path.clear();
}

} // namespace zelqa::base
