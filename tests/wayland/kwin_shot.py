#!/usr/bin/python3
# Photographs KWin's whole workspace through its ScreenShot2 interface and
# writes it as a PAM file (ImageMagick converts it): kwin_shot.py OUT.pam
import os
import sys

import dbus

bus = dbus.SessionBus()
shots = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")
read_end, write_end = os.pipe()
meta = shots.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(write_end))
os.close(write_end)
data = b""
with os.fdopen(read_end, "rb") as pipe:
    data = pipe.read()
width, height, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
# QImage::Format_ARGB32 or _RGB32 (4 and 5), little-endian: B, G, R, A.
pixels = bytearray(width * height * 3)
for y in range(height):
    row = data[y * stride:y * stride + width * 4]
    line = y * width * 3
    pixels[line:line + width * 3:3] = row[2::4]
    pixels[line + 1:line + width * 3:3] = row[1::4]
    pixels[line + 2:line + width * 3:3] = row[0::4]
with open(sys.argv[1], "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (width, height))
    out.write(pixels)
