#!/usr/bin/python3
"""The toy's main window as a screen reader reads it over the AT-SPI bus.

Usage: screen_reader.py CAPTION TITLE   (the main window's caption, the boxes' title)

  - the window holds the picture and the two buttons, and nothing that cannot be seen (the
    picture stores laid out beyond the client area);
  - the picture is an image named by what it shows, out of the tab order, whose action shows
    the credits in an alert box;
  - while that box is up the buttons are insensitive, and pressing one through its action
    (where an insensitive button still offers one) brings no second box;
  - the picture is renamed with each picture shown: a press of the first button flashes
    another picture and back, two changes.
Exits 1 with the first thing wrong.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

CAPTION, TITLE = sys.argv[1], sys.argv[2]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, find, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        pump(0.1)
    fail("no " + what)


def pump(seconds):
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def toy():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == CAPTION:
                return app
    return None


def windows(app, name):
    return [w for w in app if w is not None and w.name == name and
            w.getState().contains(pyatspi.STATE_SHOWING)]


app = wait_for("toy on the accessibility bus", toy)
main = windows(app, CAPTION)[0]
inside = list(descendants(main))
role_names = sorted(n.getRoleName() for n in inside if n.getRole() != pyatspi.ROLE_FILLER or n.childCount == 0)
images = [n for n in inside if n.getRole() == pyatspi.ROLE_IMAGE]
buttons = [n for n in inside if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
if len(images) != 1 or len(buttons) != 2:
    fail("the window reads as %s, not one picture and two buttons" % role_names)
frame = main.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
for node in inside:
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.x >= frame.x + frame.width or box.y >= frame.y + frame.height:
        fail("%s %r lies outside the window, at %d, %d" % (node.getRoleName(), node.name, box.x, box.y))
picture = images[0]
if picture.name != "The cat smiles":
    fail("the picture's name is %r" % picture.name)
if picture.getState().contains(pyatspi.STATE_FOCUSABLE):
    fail("the picture takes the focus")
action = picture.queryAction()
if action.nActions < 1:
    fail("the picture has no action")

# Names as the picture changes, from here on.
names = []
def renamed(event):
    if event.source == picture:
        names.append(event.source.name)
pyatspi.Registry.registerEventListener(renamed, "object:property-change:accessible-name")

action.doAction(0)
box = wait_for("box after the picture's action", lambda: windows(app, TITLE))[0]
if box.getRole() != pyatspi.ROLE_ALERT:
    fail("the box is a %s, not an alert" % box.getRoleName())
pump(0.5)
for button in buttons:
    if button.getState().contains(pyatspi.STATE_SENSITIVE):
        fail("the button %r is sensitive while the box is up" % button.name)
    # An insensitive button may offer no action at all; one it offers must do nothing.
    try:
        button.queryAction().doAction(0)
    except GLib.GError:
        pass
pump(1.0)
if len(windows(app, TITLE)) != 1:
    fail("a press through a button's action brought %d boxes" % len(windows(app, TITLE)))
ok = [n for n in descendants(box) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
ok[0].queryAction().doAction(0)
wait_for("end of the box", lambda: not windows(app, TITLE) or None)
pump(0.5)
if not all(b.getState().contains(pyatspi.STATE_SENSITIVE) for b in buttons):
    fail("the buttons stay insensitive after the box")

laugh = [b for b in buttons if b.name == "ダルイ"]
if not laugh:
    fail("no button ダルイ among %s" % [b.name for b in buttons])
names.clear()
laugh[0].queryAction().doAction(0)
pump(1.5)
# Qt's events carry no name, only that it changed: the flash and the return are two changes.
if len(names) != 2 or picture.name != "The cat smiles":
    fail("%d name changes of the picture during a flash, now named %r" % (len(names), picture.name))
print("screen reader: passed")
