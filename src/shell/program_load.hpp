#pragma once
// The main frame's loads that the program itself started (its first page, navigate), each followed
// from its start to the end of its first document. Such a load may hand one sign-in address to the
// system browser without a user action, and a redirect refused during it ends it visibly.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zelqa::shell {

// GUI thread only.
class ProgramLoad {
public:
    // Right before the program's own load begins.
    void begins() {
        current_ = ++serial_;
        pending_ = true;
    }
    // The main frame started a load: the program's own, or one the page started, which leaves the
    // program's load behind.
    void load_started() {
        provisional_ = true;
        refused_redirect_.clear();
        if (std::exchange(pending_, false)) return;
        current_ = 0;
    }
    // The program's load will not start: the user chose to stay on the page, or it stayed within
    // the document. The document shown is no first document of the program's.
    void not_started() {
        if (std::exchange(pending_, false)) current_ = 0;
    }
    // The main frame committed the load's document.
    void committed() {
        provisional_ = false;
        refused_redirect_.clear();
    }
    // The number of the program's load in progress or on its first document; 0 when the page has
    // moved on from it.
    [[nodiscard]] std::uint64_t current() const { return current_; }
    // The navigation policy refused a server redirect to `url`, kept while the program's load has
    // not committed: its new document has no frames yet, so the redirect is most likely its own.
    void redirect_refused(const std::string& url) {
        if (current_ != 0 && provisional_) refused_redirect_ = url;
    }
    // Where the refused redirect of the program's load led, once, when one ended it.
    [[nodiscard]] std::optional<std::string> take_refused_redirect() {
        if (refused_redirect_.empty()) return std::nullopt;
        return std::exchange(refused_redirect_, {});
    }

private:
    std::uint64_t serial_ = 0;
    std::uint64_t current_ = 0;
    bool pending_ = false;
    bool provisional_ = false;
    std::string refused_redirect_; // empty: none
};

} // namespace zelqa::shell
