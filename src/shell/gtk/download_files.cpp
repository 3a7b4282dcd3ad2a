/*
 * Remembers which files one download put on disk, so that a clean-up can delete those and leave
 * others alone. expect() notes what is in the folder beforehand, created() compares that with what
 * is there afterwards and passes its finds to own(), and remove() checks each recorded identity
 * again before unlinking. The calls must come in that order: created() does nothing while no
 * destination is set.
 */
#include "shell/gtk/download_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace zelqa::shell {
namespace {

// g_file_replace() writes into "<folder>/.goutputstream-XXXXXX", mkstemp's six letters or digits.
constexpr std::string_view TEMPORARY_PREFIX = ".goutputstream-";
// 15 characters of prefix and 6 of suffix: a name must have exactly 21.
constexpr std::size_t TEMPORARY_NAME_SIZE = TEMPORARY_PREFIX.size() + 6;

std::set<std::string> temporaries_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // A folder that cannot be read ends the loop through `error` instead of throwing; the names
    // found so far are returned.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() == TEMPORARY_NAME_SIZE && name.starts_with(TEMPORARY_PREFIX))
            names.insert(std::move(name));
    }
    return names;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat() does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string part_file(const std::string& destination) { return destination + ".wkdownload"; }

std::filesystem::path folder_of(const std::string& destination) {
    return std::filesystem::path(destination).parent_path();
}

} // namespace

void DownloadFiles::expect(const std::string& destination) {
    destination_ = destination;
    part_was_there_ = exists(part_file(destination));
    temporaries_before_.clear();
    // The listing matters only when a part file is in the way, as created() reads it in that case
    // alone.
    if (part_was_there_) temporaries_before_ = temporaries_in(folder_of(destination));
    owned_.clear();
}

void DownloadFiles::created() {
    if (destination_.empty()) return;
    own(destination_);
    if (!part_was_there_) {
        own(part_file(destination_));
        return;
    }
    // The engine's temporary file is the one that appeared since expect(); when several did, none
    // of them is known to be this download's, and all stay.
    const std::filesystem::path folder = folder_of(destination_);
    std::set<std::string> fresh = temporaries_in(folder);
    std::erase_if(fresh, [this](const auto& name) { return temporaries_before_.contains(name); });
    if (fresh.size() == 1) own((folder / *fresh.begin()).string());
}

void DownloadFiles::own(const std::string& path) {
    struct stat st {};
    // A missing path, a directory or a symbolic link is not recorded, so remove() never touches
    // one.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        owned_.push_back(Owned{path, st.st_dev, st.st_ino});
}

void DownloadFiles::remove() const {
    for (const auto& file : owned_) {
        struct stat st {};
        if (::lstat(file.path.c_str(), &st) != 0) continue;
        // A rename keeps the inode. Once the part file has replaced the destination, that path no
        // longer matches the empty file recorded for it, and the finished download stays.
        if (st.st_dev == file.device && st.st_ino == file.inode) ::unlink(file.path.c_str());
    }
}

} // namespace zelqa::shell
