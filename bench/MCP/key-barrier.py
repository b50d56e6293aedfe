#!/usr/bin/env python3
"""Presses a key combination into the focused window as a keyboard does (XTest), then waits until
the window's own event loop has handled everything sent before: a _NET_WM_PING, which the toolkit
answers from the thread that ran the key's shortcut. One line in, one line out:

    key-barrier.py <window id>
    stdin:  "ctrl+b" (a combination of keysym names joined by +) or "ping" (the barrier alone)
    stdout: microseconds from the first key event sent to the ping's answer
"""
import ctypes
import sys
import time

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("message", ClientMessage), ("pad", ctypes.c_long * 24)]


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    window = int(sys.argv[1], 0)
    root = x11.XDefaultRootWindow(display)
    # The answer goes to the root window with this mask among others; no window manager is needed.
    x11.XSelectInput(display, root, STRUCTURE_NOTIFY_MASK)
    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ping_atom = x11.XInternAtom(display, b"_NET_WM_PING", 0)

    def keycodes(combo):
        codes = []
        for name in combo.split("+"):
            name = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}.get(name, name)
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
            if not code:
                sys.exit(f"no key for {name}")
            codes.append(code)
        return codes

    stamp = 0
    for line in sys.stdin:
        command = line.strip()
        codes = [] if command == "ping" else keycodes(command)
        stamp += 1
        start = time.perf_counter_ns()
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
        ping = Event()
        ping.message.type = CLIENT_MESSAGE
        ping.message.window = window
        ping.message.message_type = protocols
        ping.message.format = 32
        ping.message.data[0] = ping_atom
        ping.message.data[1] = stamp
        ping.message.data[2] = window
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(ping))
        x11.XFlush(display)
        event = Event()
        while True:
            x11.XNextEvent(display, ctypes.byref(event))
            if (event.type == CLIENT_MESSAGE and event.message.message_type == protocols
                    and event.message.data[0] == ping_atom and event.message.data[1] == stamp):
                break
        print(f"{(time.perf_counter_ns() - start) / 1e3:.1f}", flush=True)


if __name__ == "__main__":
    main()
