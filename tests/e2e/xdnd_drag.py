#!/usr/bin/env python3
"""A drag source of its own for the end-to-end tests: drops files on an X window through XDND.

    xdnd_drag.py WINDOW FILE...

WINDOW is the id of the window named by the test (its XdndAware window or the first such window
below it is the target). The source offers the files as text/uri-list (file:// URIs, percent-escaped
as the format says), moves over the window's middle, drops once the target accepts, answers its
request for the data and waits for XdndFinished. Exit code 0 when the target took the drop, 1
otherwise (with the reason on standard error).
"""
import os
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, protocol

TIMEOUT = 10.0  # seconds for each answer of the target
XDND_VERSION = 5


def fail(text):
    sys.stderr.write("xdnd_drag: %s\n" % text)
    sys.exit(1)


def uri_list(files):
    """The files as text/uri-list: one absolute file:// URI a line, each ended by CR LF."""
    lines = []
    for name in files:
        path = os.path.abspath(name).encode()
        lines.append(b"file://" + urllib.parse.quote_from_bytes(path, safe=b"/").encode() + b"\r\n")
    return b"".join(lines)


def aware_target(d, window):
    """The window itself or the first window below it that has XdndAware, and its version."""
    aware = d.intern_atom("XdndAware")
    todo = [window]
    while todo:
        w = todo.pop(0)
        prop = w.get_full_property(aware, Xatom.ATOM)
        if prop is not None and len(prop.value) > 0:
            return w, int(prop.value[0])
        todo.extend(w.query_tree().children)
    return None, 0


def send(d, target, source, name, data):
    event = protocol.event.ClientMessage(window=target, client_type=d.intern_atom(name),
                                         data=(32, [source.id] + data + [0] * (4 - len(data))))
    target.send_event(event, event_mask=0)
    d.flush()


class Source:
    """The source window that owns XdndSelection and serves the target's requests for the data."""

    def __init__(self, d, data):
        self.d = d
        self.data = data
        self.window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.selection = d.intern_atom("XdndSelection")
        self.uri_type = d.intern_atom("text/uri-list")
        self.served = False

    def serve(self, event):
        """Answers a SelectionRequest: the data in the type asked for when it is ours, else a refusal."""
        prop = event.property if event.property != X.NONE else event.target
        if event.target == self.uri_type and event.selection == self.selection:
            event.requestor.change_property(prop, self.uri_type, 8, self.data)
            self.served = True
        else:
            prop = X.NONE
        notify = protocol.event.SelectionNotify(time=event.time, requestor=event.requestor,
                                                selection=event.selection, target=event.target, property=prop)
        event.requestor.send_event(notify)
        self.d.flush()

    def next_event(self, wanted, deadline):
        """The next event for which wanted(event) is true; requests for the data are served meanwhile
        (a target may read the data as soon as it hears of the drag, before it answers)."""
        while time.time() < deadline:
            while self.d.pending_events():
                event = self.d.next_event()
                if event.type == X.SelectionRequest:
                    self.serve(event)
                elif wanted(event):
                    return event
            time.sleep(0.01)
        return None


def main():
    if len(sys.argv) < 3:
        sys.stderr.write("usage: xdnd_drag.py WINDOW FILE...\n")
        sys.exit(2)
    d = display.Display()
    window = d.create_resource_object("window", int(sys.argv[1], 0))
    data = uri_list(sys.argv[2:])
    target, version = aware_target(d, window)
    if target is None:
        fail("no window with XdndAware at or below %s" % sys.argv[1])
    version = min(version, XDND_VERSION)

    root = d.screen().root
    source = Source(d, data)
    copy = d.intern_atom("XdndActionCopy")
    source.window.set_selection_owner(source.selection, X.CurrentTime)
    if d.get_selection_owner(source.selection) != source.window:
        fail("could not own XdndSelection")

    geometry = target.get_geometry()
    # The target's middle in root coordinates.
    middle = root.translate_coords(target, geometry.width // 2, geometry.height // 2)
    point = (middle.x << 16) | (middle.y & 0xFFFF)

    def client(name):
        atom = d.intern_atom(name)
        return lambda e: e.type == X.ClientMessage and e.client_type == atom

    send(d, target, source.window, "XdndEnter", [version << 24, source.uri_type, 0, 0])
    send(d, target, source.window, "XdndPosition", [0, point, X.CurrentTime, copy])
    status = source.next_event(client("XdndStatus"), time.time() + TIMEOUT)
    if status is None:
        fail("no XdndStatus from the target")
    if not status.data[1][1] & 1:
        send(d, target, source.window, "XdndLeave", [])
        fail("the target refused the drop")

    send(d, target, source.window, "XdndDrop", [0, X.CurrentTime])
    finished = source.next_event(client("XdndFinished"), time.time() + TIMEOUT)
    if finished is None:
        fail("the target %s" % ("sent no XdndFinished" if source.served else "never asked for the data"))
    # Version 5: l[1] bit 0 says whether the drop was taken.
    if version >= 5 and not finished.data[1][1] & 1:
        fail("the target did not take the drop")
    if not source.served:
        fail("the target finished without the data")


if __name__ == "__main__":
    main()
