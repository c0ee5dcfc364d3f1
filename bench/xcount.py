#!/usr/bin/env python3
"""Counts the X requests a client makes, by opcode, between the client and the display.

    bench/xcount.py --display 57 --listen 58 [--settle 5] [--measure 10]

listens as display :58 (a socket in /tmp/.X11-unix) and passes every connection through to the
display :57 unchanged. Requests are counted from --settle seconds after the first connection for
--measure seconds; the table (core requests by name, GetProperty by the property asked for,
extension requests by extension and minor opcode) is printed then, and the proxy keeps passing traffic until it is stopped. Start the client
with DISPLAY=:58 after the proxy; the real display needs no access control for local clients
(Xvfb's default).
"""

import argparse
import os
import socket
import struct
import sys
import threading
import time

CORE = (
    "CreateWindow ChangeWindowAttributes GetWindowAttributes DestroyWindow DestroySubwindows "
    "ChangeSaveSet ReparentWindow MapWindow MapSubwindows UnmapWindow UnmapSubwindows ConfigureWindow "
    "CirculateWindow GetGeometry QueryTree InternAtom GetAtomName ChangeProperty DeleteProperty "
    "GetProperty ListProperties SetSelectionOwner GetSelectionOwner ConvertSelection SendEvent "
    "GrabPointer UngrabPointer GrabButton UngrabButton ChangeActivePointerGrab GrabKeyboard "
    "UngrabKeyboard GrabKey UngrabKey AllowEvents GrabServer UngrabServer QueryPointer "
    "GetMotionEvents TranslateCoordinates WarpPointer SetInputFocus GetInputFocus QueryKeymap "
    "OpenFont CloseFont QueryFont QueryTextExtents ListFonts ListFontsWithInfo SetFontPath "
    "GetFontPath CreatePixmap FreePixmap CreateGC ChangeGC CopyGC SetDashes SetClipRectangles FreeGC "
    "ClearArea CopyArea CopyPlane PolyPoint PolyLine PolySegment PolyRectangle PolyArc FillPoly "
    "PolyFillRectangle PolyFillArc PutImage GetImage PolyText8 PolyText16 ImageText8 ImageText16 "
    "CreateColormap FreeColormap CopyColormapAndFree InstallColormap UninstallColormap "
    "ListInstalledColormaps AllocColor AllocNamedColor AllocColorCells AllocColorPlanes FreeColors "
    "StoreColors StoreNamedColor QueryColors LookupColor CreateCursor CreateGlyphCursor FreeCursor "
    "RecolorCursor QueryBestSize QueryExtension ListExtensions ChangeKeyboardMapping "
    "GetKeyboardMapping ChangeKeyboardControl GetKeyboardControl Bell ChangePointerControl "
    "GetPointerControl SetScreenSaver GetScreenSaver ChangeHosts ListHosts SetAccessControl "
    "SetCloseDownMode KillClient RotateProperties ForceScreenSaver SetPointerMapping "
    "GetPointerMapping SetModifierMapping GetModifierMapping"
).split()
CORE_NAMES = {i + 1: n for i, n in enumerate(CORE)}
CORE_NAMES[127] = "NoOperation"


class Counts:
    def __init__(self, settle, measure):
        self.lock = threading.Lock()
        self.settle, self.measure = settle, measure
        self.start = None
        self.requests = {}
        self.extensions = {}  # major opcode -> name
        self.atoms = {}  # atom -> name, from the client's InternAtom replies

    def window_open(self):
        if self.start is None:
            return False
        t = time.monotonic() - self.start
        return self.settle <= t < self.settle + self.measure

    def add(self, key):
        with self.lock:
            if self.window_open():
                self.requests[key] = self.requests.get(key, 0) + 1

    def name(self, key):
        major, minor = key
        if major == 20:  # GetProperty, by the property asked for
            return "GetProperty %s" % ("None" if minor == 0 else self.atoms.get(minor, "atom %d" % minor))
        if major < 128:
            return CORE_NAMES.get(major, "core-%d" % major)
        return "%s:%d" % (self.extensions.get(major, "ext-%d" % major), minor)

    def report(self):
        with self.lock:
            rows = sorted(self.requests.items(), key=lambda kv: -kv[1])
            total = sum(self.requests.values())
        print("X requests in %g s after %g s:" % (self.measure, self.settle))
        for key, n in rows:
            print("  %6d  %s" % (n, self.name(key)))
        print("  %6d  total" % total, flush=True)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def pad(n):
    return (n + 3) & ~3


class Connection:
    def __init__(self, client, server, counts):
        self.client, self.server, self.counts = client, server, counts
        self.order = "<"
        self.sequence = 0
        self.pending_names = {}  # sequence -> extension name queried
        self.pending_atoms = {}  # sequence -> atom name interned
        self.lock = threading.Lock()

    def requests(self):
        c, s = self.client, self.server
        head = read_exact(c, 12)
        self.order = "<" if head[0:1] == b"l" else ">"
        name_len, data_len = struct.unpack(self.order + "HH", head[6:10])
        s.sendall(head + read_exact(c, pad(name_len) + pad(data_len)))
        while True:
            h = read_exact(c, 4)
            major, minor = h[0], h[1]
            length = struct.unpack(self.order + "H", h[2:4])[0]
            body = b""
            if length == 0:  # a big request: the length follows
                ext = read_exact(c, 4)
                length = struct.unpack(self.order + "I", ext)[0]
                body = ext + read_exact(c, length * 4 - 8)
            else:
                body = read_exact(c, length * 4 - 4)
            with self.lock:
                self.sequence = (self.sequence + 1) & 0xFFFF
                if major == 98:  # QueryExtension: remember the name for its reply
                    n = struct.unpack(self.order + "H", body[0:2])[0]
                    self.pending_names[self.sequence] = body[4 : 4 + n].decode("latin-1")
                if major == 16:  # InternAtom: remember the name for its reply
                    n = struct.unpack(self.order + "H", body[0:2])[0]
                    self.pending_atoms[self.sequence] = body[4 : 4 + n].decode("latin-1")
            if major == 20:
                minor = struct.unpack(self.order + "I", body[4:8])[0]
            self.counts.add((major, minor if major >= 128 or major == 20 else 0))
            s.sendall(h + body)

    def replies(self):
        c, s = self.client, self.server
        head = read_exact(s, 8)
        length = struct.unpack(self.order + "H", head[6:8])[0]
        c.sendall(head + read_exact(s, length * 4))
        while True:
            msg = read_exact(s, 32)
            extra = b""
            if msg[0] == 1 or (msg[0] & 0x7F) == 35:  # a reply or a generic event carries more
                seq = struct.unpack(self.order + "H", msg[2:4])[0]
                length = struct.unpack(self.order + "I", msg[4:8])[0]
                extra = read_exact(s, length * 4)
                with self.lock:
                    name = self.pending_names.pop(seq, None) if msg[0] == 1 else None
                    atom = self.pending_atoms.pop(seq, None) if msg[0] == 1 else None
                with self.counts.lock:
                    if name is not None and msg[8]:
                        self.counts.extensions[msg[9]] = name
                    value = struct.unpack(self.order + "I", msg[8:12])[0]
                    if atom is not None and value != 0:  # 0: asked only if it exists, and it does not
                        self.counts.atoms[value] = atom
            c.sendall(msg + extra)


def pump(fn, a, b):
    try:
        fn()
    except (EOFError, OSError):
        pass
    finally:
        for sock in (a, b):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--display", type=int, required=True, help="the real display's number")
    p.add_argument("--listen", type=int, required=True, help="the number to listen as")
    p.add_argument("--settle", type=float, default=5.0)
    p.add_argument("--measure", type=float, default=10.0)
    args = p.parse_args()

    path = "/tmp/.X11-unix/X%d" % args.listen
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(8)
    counts = Counts(args.settle, args.measure)

    def reporter():
        while counts.start is None:
            time.sleep(0.05)
        time.sleep(args.settle + args.measure)
        counts.report()

    threading.Thread(target=reporter, daemon=True).start()
    try:
        while True:
            client, _ = listener.accept()
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect("/tmp/.X11-unix/X%d" % args.display)
            if counts.start is None:
                counts.start = time.monotonic()
            conn = Connection(client, server, counts)
            threading.Thread(target=pump, args=(conn.requests, client, server), daemon=True).start()
            threading.Thread(target=pump, args=(conn.replies, client, server), daemon=True).start()
    except KeyboardInterrupt:
        pass
    finally:
        os.unlink(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
