#pragma once
// The files the web engine makes for one download, known by identity so that a clean-up never
// removes a file that took one of their names since.
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace zelqa::shell {

// The engine creates the destination empty to hold the name, then opens the part file
// "<destination>.wkdownload", which it renames over the destination when complete. A part file
// of that name that was there already is replaced through GIO's ".goutputstream-XXXXXX" temporary
// file beside it, which is then the file that holds the download.
class DownloadFiles {
public:
    // Before the engine opens its files for `destination`.
    void expect(const std::string& destination);
    // Once the engine reports the destination created: records the files it made since expect().
    void created();
    // Removes each recorded file that is still the one the engine created (same device and inode).
    void remove() const;

private:
    struct Owned {
        std::string path;
        dev_t device;
        ino_t inode;
    };
    void own(const std::string& path);

    std::string destination_;
    bool part_was_there_ = false;
    std::set<std::string> temporaries_before_;
    std::vector<Owned> owned_;
};

} // namespace zelqa::shell
