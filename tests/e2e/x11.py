"""What xdotool 3.2016 cannot do: ask a window to close the way a window manager's close button does
(WM_DELETE_WINDOW; xdotool's windowclose destroys the window instead). Uses the system libX11 by ctypes."""
import ctypes

_CLIENT_MESSAGE = 33


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def request_close(display, window_id):
    """Sends WM_DELETE_WINDOW to the window, as a window manager does for its close button."""
    x = _xlib()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _Event()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = int(window_id)
        event.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x.XSendEvent(dpy, int(window_id), 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


class MapWatcher:
    """Counts the times a window is mapped and unmapped, from X's own StructureNotify events."""
    _MAP_NOTIFY, _UNMAP_NOTIFY, _STRUCTURE_NOTIFY_MASK = 19, 18, 1 << 17

    def __init__(self, display, window_id):
        self._x = _xlib()
        self._x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self._x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x.XPending.argtypes = [ctypes.c_void_p]
        self._x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        self._dpy = self._x.XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.maps = 0
        self.unmaps = 0
        self._x.XSelectInput(self._dpy, int(window_id), self._STRUCTURE_NOTIFY_MASK)
        self._x.XSync(self._dpy, 0)

    def poll(self):
        """Reads what has arrived; returns (maps, unmaps) seen so far."""
        self._x.XSync(self._dpy, 0)
        event = _Event()
        while self._x.XPending(self._dpy) > 0:
            self._x.XNextEvent(self._dpy, ctypes.byref(event))
            if event.xclient.type == self._MAP_NOTIFY:
                self.maps += 1
            elif event.xclient.type == self._UNMAP_NOTIFY:
                self.unmaps += 1
        return self.maps, self.unmaps

    def close(self):
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None
