#include "shell/user_input.hpp"

#include <algorithm>
#include <cmath>

namespace zelqa::shell {

namespace {

constexpr unsigned KEY_ESCAPE = 0xff1b;

// Shift, Control, the locks, Meta, Alt, Super and Hyper, the ISO level and group keys, Mode_switch
// and Num_Lock: keys that only change what another key means. The toolkit's own mark misses some on
// keymaps that do not bind them to a modifier.
bool is_modifier_key(const KeyPress& key) {
    const unsigned v = key.keyval;
    return key.is_modifier || (v >= 0xffe1 && v <= 0xffee) || (v >= 0xfe01 && v <= 0xfe13) ||
           v == 0xff7e || v == 0xff7f;
}

} // namespace

bool UserInput::key_pressed(const KeyPress& key) {
    const std::pair press{key.keycode, key.time};
    if (key.time != 0 && last_press_ == press) return false;
    last_press_ = press;
    const bool repeat = !held_.insert(key.keycode).second;
    return !repeat && key.to_page && !is_modifier_key(key) && key.keyval != KEY_ESCAPE &&
           !key.shortcut;
}

void UserInput::key_released(unsigned keycode) { held_.erase(keycode); }

void UserInput::focus_left() { held_.clear(); }

bool UserInput::touch(TouchPhase phase, std::uintptr_t sequence, double x, double y) {
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [sequence](const Touch& t) { return t.sequence == sequence; });
    switch (phase) {
    case TouchPhase::Begin:
        if (it != touches_.end()) touches_.erase(it);
        touches_.push_back(Touch{sequence, x, y, false});
        return false;
    case TouchPhase::Update:
        if (it != touches_.end() && std::hypot(x - it->x, y - it->y) > TAP_SLOP) it->moved = true;
        return false;
    case TouchPhase::End: {
        if (it == touches_.end()) return false;
        const bool tap = !it->moved && std::hypot(x - it->x, y - it->y) <= TAP_SLOP;
        touches_.erase(it);
        return tap;
    }
    case TouchPhase::Cancel:
        if (it != touches_.end()) touches_.erase(it);
        return false;
    }
    return false;
}

} // namespace zelqa::shell
