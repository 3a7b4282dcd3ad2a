#include "shell/global_shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/sys/unique_fd.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gui_thread.hpp"

namespace zelqa::shell {

Hotkey Hotkey::alt_shift_space() {
    return Hotkey{Modifier::Alt | Modifier::Shift, "space", "Alt+Shift+Space"};
}

namespace {

// Xlib's error handler is process-wide. Ours is installed only around a grab, while the GUI thread
// waits for it (so GDK, which runs on the GUI thread, cannot be inside one of its error traps), and
// passes errors of every other connection on to the handler it replaced. Outside a grab this
// connection names no other client's window, and an error on it would reach GDK's handler, which
// ignores connections it did not open.
std::mutex grab_error_mutex;
Display* grab_display = nullptr;
int (*previous_error_handler)(Display*, XErrorEvent*) = nullptr;
std::string grab_error;

int on_x_error(Display* display, XErrorEvent* event) {
    if (display == grab_display) {
        if (grab_error.empty()) {
            char text[256] = {};
            XGetErrorText(display, event->error_code, text, sizeof text);
            grab_error = text;
        }
        return 0;
    }
    return previous_error_handler ? previous_error_handler(display, event) : 0;
}

unsigned modifier_mask(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & static_cast<unsigned>(Modifier::Shift)) mask |= ShiftMask;
    if (modifiers & static_cast<unsigned>(Modifier::Control)) mask |= ControlMask;
    if (modifiers & static_cast<unsigned>(Modifier::Alt)) mask |= Mod1Mask;
    if (modifiers & static_cast<unsigned>(Modifier::Super)) mask |= Mod4Mask;
    return mask;
}

// The modifier bit that Num Lock sets on this server (Mod2 on most keymaps).
unsigned num_lock_mask(Display* display) {
    unsigned mask = 0;
    KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    CPtr<XModifierKeymap, XFreeModifiermap> map(XGetModifierMapping(display));
    if (!map) return Mod2Mask;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (num_lock != 0 && map->modifiermap[modifier * map->max_keypermod + k] == num_lock)
                mask = 1u << modifier;
        }
    }
    return mask ? mask : Mod2Mask;
}

using DisplayPtr = CPtr<Display, XCloseDisplay>;

} // namespace

struct GlobalShortcut::Impl : std::enable_shared_from_this<Impl> {
    struct Grab {
        KeyCode keycode = 0;
        unsigned mask = 0;
        std::function<void()> on_press;
        bool held = false;
    };

    // X thread only; the connection is owned by that thread, which closes it when it ends.
    Display* display = nullptr;
    unsigned ignored_masks = 0;
    std::vector<Grab> grabs;

    // Work for the X thread.
    std::mutex commands_mutex;
    std::deque<std::function<void()>> commands;
    base::UniqueFd wake_fd;
    std::atomic<bool> stopping{false};

    // Presses for the event thread.
    std::mutex presses_mutex;
    std::condition_variable presses_ready;
    std::deque<std::function<void()>> presses;

    std::expected<void, std::string> start() {
        if (display) return {};
        // libX11 1.8 and later already do this on the first connection; older ones need it before
        // any display is used from two threads.
        XInitThreads();
        DisplayPtr opened(XOpenDisplay(nullptr));
        if (!opened) return std::unexpected("cannot open the X display for global shortcuts");
        Bool supported = False;
        // Key repeat then arrives as presses without releases in between, which the reader ignores.
        XkbSetDetectableAutoRepeat(opened.get(), True, &supported);
        ignored_masks = LockMask | num_lock_mask(opened.get());
        wake_fd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_fd)
            return std::unexpected("cannot create the shortcut thread's wake-up descriptor");
        display = opened.get();
        try {
            std::thread(&Impl::read_events, shared_from_this(), std::move(opened)).detach();
            std::thread(&Impl::run_presses, shared_from_this()).detach();
        } catch (const std::system_error& error) {
            return std::unexpected(std::string("cannot start the shortcut threads: ") +
                                   error.what());
        }
        return {};
    }

    void run_on_x_thread(std::function<void()> command) {
        {
            std::lock_guard lock(commands_mutex);
            commands.push_back(std::move(command));
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wake_fd.get(), &one, sizeof one);
    }

    // On the X thread.
    std::expected<void, std::string> grab(const Hotkey& hotkey, std::function<void()> on_press) {
        KeySym keysym = XStringToKeysym(hotkey.key.c_str());
        KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (keycode == 0)
            return std::unexpected("the key `" + hotkey.key + "` is not on this keyboard");
        const unsigned mask = modifier_mask(hotkey.modifiers);
        const unsigned num_lock = ignored_masks & ~static_cast<unsigned>(LockMask);
        const unsigned variants[] = {0, LockMask, num_lock, LockMask | num_lock};

        std::lock_guard lock(grab_error_mutex);
        grab_display = display;
        grab_error.clear();
        previous_error_handler = XSetErrorHandler(on_x_error);
        const int screens = ScreenCount(display);
        for (int screen = 0; screen < screens; ++screen) {
            for (unsigned extra : variants) {
                XGrabKey(display, keycode, mask | extra, RootWindow(display, screen), False,
                         GrabModeAsync, GrabModeAsync);
            }
        }
        XSync(display, False);
        std::string error = grab_error;
        if (!error.empty()) {
            // Release whatever variants did succeed, so no half-registered combination stays
            // behind.
            for (int screen = 0; screen < screens; ++screen) {
                for (unsigned extra : variants)
                    XUngrabKey(display, keycode, mask | extra, RootWindow(display, screen));
            }
            XSync(display, False);
        }
        XSetErrorHandler(previous_error_handler);
        grab_display = nullptr;
        if (!error.empty()) {
            return std::unexpected("the key combination " + hotkey.text +
                                   " is held by another application: " + error);
        }
        grabs.push_back(Grab{keycode, mask, std::move(on_press), false});
        return {};
    }

    void on_key(const XKeyEvent& key, bool pressed) {
        const unsigned state =
            key.state & ~ignored_masks & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        for (auto& g : grabs) {
            if (g.keycode != key.keycode) continue;
            if (!pressed) {
                g.held = false;
                continue;
            }
            if (state != g.mask || g.held) continue;
            g.held = true;
            {
                std::lock_guard lock(presses_mutex);
                presses.push_back(g.on_press);
            }
            presses_ready.notify_one();
        }
    }

    // True when this release and the press after it are the server's key repeat (servers without
    // detectable auto-repeat send both with the same time stamp).
    bool is_repeat_release(const XKeyEvent& release) {
        if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type != KeyPress || next.xkey.keycode != release.keycode ||
            next.xkey.time != release.time) {
            return false;
        }
        XNextEvent(display, &next); // drop the repeated press
        return true;
    }

    // The connection closes when the reader ends; the server then drops the grabs.
    void read_events([[maybe_unused]] DisplayPtr connection) {
        pthread_setname_np(pthread_self(), "zelqa-x11-keys");
        const int x_fd = ConnectionNumber(display);
        while (!stopping) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == KeyPress) {
                    on_key(event.xkey, true);
                } else if (event.type == KeyRelease && !is_repeat_release(event.xkey)) {
                    on_key(event.xkey, false);
                }
            }
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto n = read(wake_fd.get(), &count, sizeof count);
            }
            std::deque<std::function<void()>> pending;
            {
                std::lock_guard lock(commands_mutex);
                pending.swap(commands);
            }
            for (auto& command : pending) command();
        }
    }

    void run_presses() {
        pthread_setname_np(pthread_self(), "zelqa-shortcut");
        for (;;) {
            std::function<void()> handler;
            {
                std::unique_lock lock(presses_mutex);
                presses_ready.wait(lock, [this] { return !presses.empty() || stopping; });
                if (stopping) return;
                handler = std::move(presses.front());
                presses.pop_front();
            }
            if (handler) handler();
        }
    }
};

GlobalShortcut::GlobalShortcut() : impl_(std::make_shared<Impl>()) {}
GlobalShortcut::~GlobalShortcut() = default;

std::expected<void, std::string> GlobalShortcut::initialize(App&, const nlohmann::json*) {
    return {};
}

std::expected<void, std::string> GlobalShortcut::register_shortcut(const Hotkey& hotkey,
                                                                   std::function<void()> on_press) {
    return gui_thread::call_expected(
        [impl = impl_, hotkey,
         on_press = std::move(on_press)]() mutable -> std::expected<void, std::string> {
            if (auto started = impl->start(); !started) return started;
            // The X thread never waits for the GUI thread (presses run on the event thread), so
            // waiting for it here cannot deadlock.
            std::promise<std::expected<void, std::string>> done;
            auto result = done.get_future();
            impl->run_on_x_thread([impl, &hotkey, &on_press, &done] {
                done.set_value(impl->grab(hotkey, std::move(on_press)));
            });
            return result.get();
        });
}

void GlobalShortcut::cleanup() {
    // The threads are told to stop but not joined: a handler may be waiting for the GUI thread,
    // whose loop has already ended. The X server drops the grabs with the connection.
    if (!impl_->display) return;
    impl_->stopping = true;
    impl_->presses_ready.notify_all();
    impl_->run_on_x_thread([] {});
}

} // namespace zelqa::shell
