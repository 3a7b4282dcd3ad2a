#include "base/sys/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/sys/os_error.hpp"
#include "base/sys/unique_fd.hpp"

namespace zelqa::base {
namespace {

constexpr std::size_t READ_CHUNK = 1 << 16;

// Reads `fd` to its end; `consume` returns false to stop early. errno on failure.
std::expected<void, int> read_to_end(int fd, const std::function<bool(std::string_view)>& consume) {
    std::string buffer(READ_CHUNK, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0 || !consume(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return {};
    }
}

} // namespace

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, int> read_file_chunks(const std::filesystem::path& path,
                                          const std::function<void(std::string_view)>& consume) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return read_to_end(fd.get(), [&](std::string_view chunk) {
        consume(chunk);
        return true;
    });
}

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
    const auto system_failure = [](int error) {
        return std::unexpected(ReadFailure{ReadFailure::Kind::SYSTEM, error});
    };
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for good. O_NOCTTY: a terminal
    // must never become ours.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return system_failure(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_failure(errno);
    if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{ReadFailure::Kind::NOT_REGULAR});
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit)
        return std::unexpected(ReadFailure{ReadFailure::Kind::TOO_LARGE});

    // The file may grow while it is read (and files under /proc say they are empty): the limit
    // holds for what is read, not for what fstat said.
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    bool too_large = false;
    auto read = read_to_end(fd.get(), [&](std::string_view chunk) {
        if (chunk.size() > limit - content.size()) {
            too_large = true;
            return false;
        }
        content.append(chunk);
        return true;
    });
    if (!read) return system_failure(read.error());
    if (too_large) return std::unexpected(ReadFailure{ReadFailure::Kind::TOO_LARGE});
    return content;
}

} // namespace zelqa::base
