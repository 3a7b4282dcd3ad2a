#pragma once
// Reading a small file that a user (or anything else) may have replaced with something that is not
// a file: a FIFO, a device, a directory, or a link to one of them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zelqa::base {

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
