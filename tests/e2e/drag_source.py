"""Another program's link to drag: a small window at the screen's top left corner that offers one
address as a URI list, a Netscape URL and plain text, as file managers and browsers do.
Usage: drag_source.py ADDRESS. Prints "ready" once the window is shown."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

SIZE = (200, 120)


def main():
    address = sys.argv[1]
    window = Gtk.Window(type=Gtk.WindowType.TOPLEVEL, title="drag source")
    window.set_decorated(False)
    window.set_default_size(*SIZE)
    window.move(0, 0)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0), Gtk.TargetEntry.new("_NETSCAPE_URL", 0, 1),
               Gtk.TargetEntry.new("text/plain", 0, 2)]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets,
                        Gdk.DragAction.COPY | Gdk.DragAction.LINK | Gdk.DragAction.MOVE)

    def data_get(_widget, _context, data, info, _time):
        if info == 0:
            data.set_uris([address])
        elif info == 1:
            data.set(Gdk.Atom.intern("_NETSCAPE_URL", False), 8, (address + "\nlink").encode())
        else:
            data.set_text(address, -1)

    box.connect("drag-data-get", data_get)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
