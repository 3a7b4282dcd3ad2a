#pragma once
#include <sys/types.h>

#include <expected>
#include <filesystem>

namespace zelqa::base {

// mkdir -p: creates `dir` and its missing parents with `mode` (less the umask). An existing
// directory, or a link to one, is success; anything else that stands in the way fails with
// mkdir(2)'s own errno.
[[nodiscard]] std::expected<void, int> make_directories(const std::filesystem::path& dir,
                                                        mode_t mode);

} // namespace zelqa::base
