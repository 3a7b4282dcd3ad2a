/*
 * Reads a file into memory under a byte limit, judging the open descriptor rather than the path.
 * fstat and read share that descriptor, so the type and size checks concern the very file that is
 * read. The size from fstat only rejects early; the loop applies the limit again to the bytes that
 * arrive. Failures come back as a ReadFailure, whose text() must be given the same limit to word
 * the TOO_LARGE case correctly.
 */
#include "base/sys/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/sys/os_error.hpp"
#include "base/sys/unique_fd.hpp"

namespace zelqa::base {

bool ReadFailure::missing() const { return kind == Kind::SYSTEM && error == ENOENT; }

std::string ReadFailure::text(std::size_t limit) const {
    switch (kind) {
    case Kind::SYSTEM: return os_error_text(error);
    case Kind::NOT_REGULAR: return "not a regular file";
    case Kind::TOO_LARGE: return "larger than " + std::to_string(limit) + " bytes";
    }
    return {};
}

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t limit) {
    // Reads errno when called, so nothing that could change errno may come between the failing
    // call and this one.
    const auto system_failure = [] {
        return std::unexpected(ReadFailure{ReadFailure::Kind::SYSTEM, errno});
    };
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for good. O_NOCTTY: a terminal
    // must never become ours.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return system_failure();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_failure();
    if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{ReadFailure::Kind::NOT_REGULAR});
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit)
        return std::unexpected(ReadFailure{ReadFailure::Kind::TOO_LARGE});

    // The file may grow while it is read: one byte past the limit is enough to tell.
    const std::size_t cap = limit < SIZE_MAX ? limit + 1 : limit;
    std::string content(std::min<std::size_t>(cap, 4096), '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            if (used > limit) return std::unexpected(ReadFailure{ReadFailure::Kind::TOO_LARGE});
            // With a limit of 10000 the buffer grows from 4096 to 8192 to 10001; filling the last
            // proves the file too large.
            content.resize(std::min(content.size() * 2, cap));
        }
        // There is always room left here, even with a limit of 0, so a result of 0 means end of
        // file.
        const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_failure();
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) return std::unexpected(ReadFailure{ReadFailure::Kind::TOO_LARGE});
    content.resize(used);
    return content;
}

} // namespace zelqa::base
