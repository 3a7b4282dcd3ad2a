/*
 * Builds the new content in a hidden temporary file and renames it over the target. replace_file
 * runs the sequence: create, write, then commit, which syncs before the rename so that the new
 * name cannot reach the disk ahead of its data. A non-empty temp_ marks a file this object must
 * still unlink, so the move constructor, fail and commit each clear it when that duty ends.
 */
#include "base/sys/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/sys/file_io.hpp"

namespace zelqa::base {
namespace {

constexpr std::size_t UNIQUE_SUFFIX_LENGTH = 6; // mkstemp's "XXXXXX"

std::string temp_name_prefix(std::string_view target_name) {
    return "." + std::string(target_name) + ".";
}

// A bare name such as "a.json" has an empty parent, and open("") would fail with ENOENT.
std::filesystem::path directory_of(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

} // namespace

std::expected<AtomicFile, int> AtomicFile::create(const std::filesystem::path& target) {
    std::string temp = (target.parent_path() / (temp_name_prefix(target.filename().string()) +
                                                std::string(UNIQUE_SUFFIX_LENGTH, 'X')))
                           .string();
    // mkostemp overwrites the X's in temp's own buffer, turning "conf/.a.json.XXXXXX" into the
    // real name, so temp may be moved only afterwards.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return AtomicFile(target, std::move(temp), std::move(fd));
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)) {}

AtomicFile::~AtomicFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::expected<void, int> AtomicFile::write(std::string_view bytes) {
    return write_all(fd_.get(), bytes);
}

std::expected<void, int> AtomicFile::sync() {
    if (::fsync(fd_.get()) != 0) return std::unexpected(errno);
    return {};
}

// Callers pass errno by value, so the close and unlink here cannot overwrite the reported error.
std::unexpected<AtomicFile::Failure> AtomicFile::fail(Step step, int error) {
    fd_.reset();
    ::unlink(temp_.c_str());
    temp_.clear();
    return std::unexpected(Failure{step, error});
}

std::expected<void, AtomicFile::Failure> AtomicFile::commit(mode_t mode) {
    if (auto synced = sync(); !synced) return fail(Step::WRITE, synced.error());
    // mkostemp made it 0600; the caller's mode is set whatever the umask says.
    if (::fchmod(fd_.get(), mode) != 0) return fail(Step::MODE, errno);
    // Some file systems report a failed write only at close, so this must succeed before the
    // rename.
    if (fd_.close() != 0) return fail(Step::WRITE, errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(Step::RENAME, errno);
    temp_.clear();
    // Best effort: the new file is in place either way.
    if (UniqueFd dir_fd(::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dir_fd) {
        ::fsync(dir_fd.get());
    }
    return {};
}

std::expected<void, AtomicFile::Failure> replace_file(const std::filesystem::path& target,
                                                      std::string_view bytes, mode_t mode) {
    auto file = AtomicFile::create(target);
    if (!file) return std::unexpected(AtomicFile::Failure{AtomicFile::Step::CREATE, file.error()});
    // On this early return the destructor of `file` unlinks the partial temporary; the target is
    // untouched.
    if (auto written = file->write(bytes); !written)
        return std::unexpected(AtomicFile::Failure{AtomicFile::Step::WRITE, written.error()});
    return file->commit(mode);
}

} // namespace zelqa::base
