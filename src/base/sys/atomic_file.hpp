#pragma once
// Replacing a file so that a crash or a full disk leaves either the old file or the new one, never
// a torn one.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/sys/unique_fd.hpp"

namespace zelqa::base {

// A new file beside its target (so the final rename stays on one file system), private (0600) from
// its creation, that takes the target's place in one rename. Removed again unless it was committed.
class AtomicFile {
public:
    enum class Step { CREATE, WRITE, MODE, RENAME };
    struct Failure {
        Step step;
        int error; // errno of the failing call
    };

    // errno when the file cannot be created.
    [[nodiscard]] static std::expected<AtomicFile, int> create(const std::filesystem::path& target);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] const std::filesystem::path& path() const { return temp_; }

    [[nodiscard]] std::expected<void, int> write(std::string_view bytes);
    // Flushes what was written to the disk.
    [[nodiscard]] std::expected<void, int> sync();
    // Flushes, sets `mode`, closes and renames the file over the target, then makes the rename
    // itself durable. On failure the file is removed and the target is left as it was.
    [[nodiscard]] std::expected<void, Failure> commit(mode_t mode);

private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temp, UniqueFd fd)
        : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)) {}
    std::unexpected<Failure> fail(Step step, int error);

    std::filesystem::path target_;
    std::filesystem::path temp_; // empty once renamed or removed
    UniqueFd fd_;
};

// The whole replace in one call: `bytes` become the target's content, with `mode`.
[[nodiscard]] std::expected<void, AtomicFile::Failure> replace_file(
    const std::filesystem::path& target, std::string_view bytes, mode_t mode);

} // namespace zelqa::base
