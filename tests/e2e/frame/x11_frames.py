#!/usr/bin/python3
"""Writes down what an X window puts on the screen: one line per damage the X server reports
for it (DAMAGE extension, raw rectangles), "TIME X Y WIDTH HEIGHT", TIME in the server's
milliseconds, until SECONDS have passed or the process is ended (SIGTERM).

Usage: x11_frames.py WINDOW_ID SECONDS   (decimal or 0x hexadecimal; the display from $DISPLAY)

Needs only libX11 and libXdamage.
"""
import ctypes
import ctypes.util
import signal
import sys
import time


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("drawable", ctypes.c_ulong),
        ("damage", ctypes.c_ulong),
        ("level", ctypes.c_int),
        ("more", ctypes.c_int),
        ("timestamp", ctypes.c_ulong),
        ("area", XRectangle),
        ("geometry", XRectangle),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", XDamageNotifyEvent),
                ("pad", ctypes.c_long * 24)]


def main():
    window = int(sys.argv[1], 0)
    seconds = float(sys.argv[2])
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    damage = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("x11_frames.py: cannot open the display")
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not damage.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
        sys.exit("x11_frames.py: the X server has no DAMAGE extension")
    damage.XDamageCreate(display, window, 0)  # XDamageReportRawRectangles
    x11.XSync(display, 0)
    print("ready", flush=True)

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    end = time.monotonic() + seconds
    event = XEvent()
    while not stop and time.monotonic() < end:
        if not x11.XPending(display):
            time.sleep(0.001)
            continue
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == event_base.value:
            d = event.damage
            print(d.timestamp, d.area.x, d.area.y, d.area.width, d.area.height, flush=True)


main()
