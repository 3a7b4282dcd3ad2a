#pragma once
// Reading and writing files whole: the one place that loops over read(2) and write(2), retrying
// an interrupted call. It also reads the small files that a user (or anything else) may have
// replaced with something that is not a file: a FIFO, a device, a directory, or a link to one.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zelqa::base {

// Writes all of `bytes` to `fd`, however many calls it takes. errno on failure.
[[nodiscard]] std::expected<void, int> write_all(int fd, std::string_view bytes);

// Reads the file at `path` from start to end and hands each piece to `consume` as it arrives, so
// that a large file need not be held whole. errno when it cannot be opened or read.
[[nodiscard]] std::expected<void, int> read_file_chunks(
    const std::filesystem::path& path, const std::function<void(std::string_view)>& consume);

struct ReadFailure {
    enum class Kind : std::uint8_t {
        SYSTEM,      // open, fstat or read failed with `error`
        NOT_REGULAR, // a FIFO, a device, a socket or a directory
        TOO_LARGE,   // more bytes than the caller's limit
    };
    Kind kind;
    int error = 0; // errno, for SYSTEM only

    [[nodiscard]] bool missing() const;
    // "No such file or directory (os error 2)", "not a regular file", "larger than N bytes".
    [[nodiscard]] std::string text(std::size_t limit) const;
};

// The whole content of the regular file at `path` (a symbolic link to one is followed), at most
// `limit` bytes. Never waits on the file: the open does not block, so a FIFO without a writer
// returns at once, and a device is refused before anything is read from it.
[[nodiscard]] std::expected<std::string, ReadFailure> read_regular_file(
    const std::filesystem::path& path, std::size_t limit);

} // namespace zelqa::base
