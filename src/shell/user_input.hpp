#pragma once
// Which of the keys, clicks and touches that reach a window are the user acting on its page, the
// way browsers hold it: a typing key or a click is, a key's repeats, a modifier alone, Escape and
// the global shortcut are not. No toolkit here: the window shell feeds in what it gets.
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zelqa::shell {

// A key press as the toolkit reports it; keyvals are X keysyms.
struct KeyPress {
    unsigned keycode = 0;     // the physical key, which its repeats share
    std::uint32_t time = 0;   // the X server's time stamp, 0 when unknown
    unsigned keyval = 0;      // the symbol, lower case
    bool is_modifier = false; // the toolkit's own mark of a modifier key
    bool shortcut = false;    // the combination is the program's global shortcut
    bool to_page = false;     // the web view has the keyboard focus (not a page dialog, say)
};

enum class TouchPhase { Begin, Update, End, Cancel };

// How far a finger may move and still tap, in pixels (GTK's drag threshold).
inline constexpr double TAP_SLOP = 8.0;

// Per window, on the GUI thread.
class UserInput {
public:
    // True when the press is an action for the page. The toolkit marks no repeat: a press of a key
    // that is down already is one. The web view hands a key the page left alone back to the window,
    // maybe after its release: the same press again (same key, same time stamp) is not a new one.
    bool key_pressed(const KeyPress& key);
    void key_released(unsigned keycode);
    // The release of a key held while the focus was away may never come.
    void focus_left();

    // True at the end of a tap, which counts as a click; a swipe or a cancelled touch does not.
    // `sequence` tells the fingers apart.
    bool touch(TouchPhase phase, std::uintptr_t sequence, double x, double y);

private:
    struct Touch {
        std::uintptr_t sequence;
        double x, y;
        bool moved;
    };
    std::unordered_set<unsigned> held_;
    std::optional<std::pair<unsigned, std::uint32_t>> last_press_;
    std::vector<Touch> touches_;
};

} // namespace zelqa::shell
