#!/usr/bin/env python3
"""The Windows program end to end under Wine, driven through the X display like a user.

A portable copy of quaverhound.exe and lame_enc.dll in a fresh folder, with a settings file that
names the recording; the window gets Enter, three seconds, Enter, and a click on its close
glyph. On the way its pixels are read back: the path text and the "Record" label dark, the record
square lit red once recording. Then the recording is checked (format, length, and with --tone the level of the tone
played into the test sound server's null sink) and so are the settings the close saved.

  program_under_wine.py BIN_DIR {wav|mp3} [--tone] [--in-place] [--end-session] [--lose-device]
                        [--typed-path]

--in-place runs the program where it is (an installed copy) instead of a copy of it.
--end-session ends the desktop session (wineboot --end-session: WM_QUERYENDSESSION and
WM_ENDSESSION to every window) instead of clicking the close glyph, while still recording.
--typed-path types a path with letters beyond ASCII (a folder and a name) into "File name"
before recording, over the one the settings gave: the recording must be made under that name,
and the close must save it.
--lose-device takes the input away while recording (the null sink suspended, so the system stops
handing buffers back): the file must be finished by the loss itself, a message must name the
lost input, and the program must still close cleanly afterwards. The sink is resumed after.

Needs DISPLAY (Xvfb), a Wine prefix in WINEPREFIX and, for --tone, the test PulseAudio.
"""
import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

RATE = 44100


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kw).stdout


def win_path(path):
    return run("winepath", "-w", path).strip()


def find_window(timeout):
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quaverhound$"],
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.25)
    fail("no Quaverhound window within %d s" % timeout)


def press_enter(wid):
    # Through XTest, as a keyboard would: the window takes the focus first.
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    run("xdotool", "key", "Return")


def grab(wid):
    """The window's pixels as (width, height, rgb bytes), read back from the X server."""
    ppm = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    fields, pos = [], 2
    while len(fields) < 3:  # width, height, maximum after the "P6" magic
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(int(ppm[pos:end]))
        pos = end
    width, height, _ = fields
    return width, height, ppm[pos + 1:]


def count(picture, x0, y0, x1, y1, test):
    width, height, rgb = picture
    n = 0
    for y in range(y0, min(y1, height)):
        for x in range(x0, min(x1, width)):
            i = (y * width + x) * 3
            n += test(rgb[i], rgb[i + 1], rgb[i + 2])
    return n


def ink(picture, x0, y0, x1, y1):
    """(pixels of text in the area, how many of them dark): text is what is not the light
    background of an edit or a button."""
    inked = count(picture, x0, y0, x1, y1, lambda r, g, b: max(r, g, b) < 200)
    dark = count(picture, x0, y0, x1, y1, lambda r, g, b: max(r, g, b) < 0x40)
    return inked, dark


def keep(picture, name):
    kept = os.path.join(tempfile.gettempdir(), name)
    with open(kept, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % picture[:2] + picture[2])
    return kept


def check_dark_texts(wid):
    """The path in the edit and the "Record" label are drawn dark, as on Linux: most of their
    text's pixels near black, not the mid-grey of smoothed thin strokes."""
    end = time.time() + 20
    while True:
        picture = grab(wid)
        # Inside the edit (66, 28, 279 x 20) and the button (11, 65, 71 x 49), off their borders
        # and the focus frame.
        path, button = ink(picture, 70, 31, 340, 45), ink(picture, 20, 75, 70, 105)
        if path[0] >= 100 and button[0] >= 30:
            break
        if time.time() > end:
            fail("no path text or button label within 20 s (%s, %s); the window is in %s"
                 % (path, button, keep(picture, "qh-wine-window.ppm")))
        time.sleep(0.25)
    print("path text %d of %d pixels dark, \"Record\" %d of %d" % (path[1], path[0], button[1],
                                                                  button[0]))
    if path[1] * 2 < path[0] or button[1] * 2 < button[0]:
        fail("the path text or the \"Record\" label is grey, not dark; the window is in %s"
             % keep(picture, "qh-wine-window.ppm"))


def check_format_radios(wid):
    """The three format radios stand in one column beside the duration (x 314, 47 wide; WAV at
    63, MP3 at 85, FLAC at 106, 13 high), each label drawn light on the skin's black as the
    others are, and nothing of them in the gaps between or over the status line at 120."""
    places = (("WAV", 63), ("MP3", 85), ("FLAC", 106))
    light = lambda r, g, b: r > 200 and g > 200 and b > 200
    end = time.time() + 20
    while True:
        picture = grab(wid)
        inks = [count(picture, 328, y, 361, y + 13, light) for _, y in places]
        if min(inks) >= 15 or time.time() > end:
            break
        time.sleep(0.25)
    print("format labels: " + ", ".join("%s %d" % (n, i) for (n, _), i in zip(places, inks)))
    if min(inks) < 15 or max(inks) > 2 * inks[0] or min(inks) * 2 < inks[0]:
        fail("the format labels are not drawn alike in their places (%s); the window is in %s"
             % (inks, keep(picture, "qh-wine-window.ppm")))
    for y0, y1 in ((76, 85), (98, 106), (119, 120)):
        if count(picture, 314, y0, 361, y1, light):
            fail("a format radio reaches into rows %d to %d; the window is in %s"
                 % (y0, y1, keep(picture, "qh-wine-window.ppm")))


def wait_for_record_square(wid, timeout):
    """The 7 x 7 record square at (110, 80) lights red while recording (it blinks)."""
    end = time.time() + timeout
    best = 0
    while time.time() < end:
        picture = grab(wid)
        red = count(picture, 110, 80, 117, 87, lambda r, g, b: r > 200 and g < 60 and b < 60)
        best = max(best, red)
        if red >= 45:
            print("record square lit: %d of 49 pixels red" % red)
            return
        time.sleep(0.1)
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True,
                       text=True)
    names = [subprocess.run(["xdotool", "getwindowname", i], capture_output=True,
                            text=True).stdout.strip() for i in r.stdout.split() if i != wid]
    fail("the record square never lit within %d s (at most %d of 49 pixels red); other windows: "
         "%s; the window is in %s" % (timeout, best, [n for n in names if n and n != "Default IME"],
                                      keep(picture, "qh-wine-window.ppm")))


def bind_keys(keysyms, keycodes=None):
    """Binds each keysym (None: nothing) to a key of the X keyboard that has no symbol, or to the
    given keycodes; returns the keycodes. Through Xlib itself: no keymap tool is installed."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XStringToKeysym.restype = ctypes.c_ulong
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    if not display:
        fail("cannot open the X display to bind keys")
    try:
        if keycodes is None:
            low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
            n = high.value - low.value + 1
            table = x11.XGetKeyboardMapping(display, ctypes.c_ubyte(low.value), n,
                                            ctypes.byref(per))
            free = [low.value + i for i in range(n)
                    if all(table[i * per.value + j] == 0 for j in range(per.value))]
            x11.XFree(table)
            # The lowest free codes: Wine reads keys beyond its layout's range there too.
            keycodes = free[:len(keysyms)]
            if len(keycodes) < len(keysyms):
                fail("the X keyboard has no free keys for %s" % keysyms)
        for keycode, keysym in zip(keycodes, keysyms):
            value = x11.XStringToKeysym(keysym.encode()) if keysym else 0
            x11.XChangeKeyboardMapping(display, keycode, 1, (ctypes.c_ulong * 1)(value), 1)
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)
    return keycodes


def type_path(wid, path):
    """Types path into "File name" over what it holds, as a user would: a click into the field,
    its text selected, the new one typed."""
    run("xdotool", "mousemove", "--window", wid, "200", "37", "click", "1")
    run("xdotool", "key", "End", "shift+Home")
    run("xdotool", "type", "--delay", "20", path)


def wav_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail("%s is no WAV file (%d bytes)" % (path, len(data)))
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
        elif cid == b"data":
            samples = data[pos + 8:pos + 8 + size]
            if len(samples) != size:
                fail("the data chunk says %d bytes, the file holds %d" % (size, len(samples)))
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        fail("%s lacks its fmt or data chunk" % path)
    tag, channels, rate, _, _, bits = fmt
    if (tag, channels, rate, bits) != (1, 2, RATE, 16):
        fail("format %s, not 16-bit stereo PCM at 44100 Hz" % (fmt,))
    n = len(samples) // 2
    return struct.unpack("<%dh" % n, samples[:n * 2])


def check_finished_wav(path):
    """The sizes in the header agree with the file: what a finished WAV file has."""
    with open(path, "rb") as f:
        data = f.read()
    riff = struct.unpack_from("<I", data, 4)[0]
    if riff + 8 != len(data):
        fail("RIFF size %d for a file of %d bytes: not finished" % (riff, len(data)))
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if cid == b"data":
            if pos + 8 + size != len(data) or size % 4:
                fail("data size %d at %d for a file of %d bytes: not finished in whole frames"
                     % (size, pos + 8, len(data)))
            return data
        pos += 8 + size + (size & 1)
    fail("%s has no data chunk" % path)


def other_windows(name, known, timeout):
    """Visible windows called name besides known, waited for up to timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True)
        ids = [i for i in r.stdout.split() if i != known]
        if ids:
            return ids
        time.sleep(0.25)
    return []


def gone(wid, timeout):
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                           capture_output=True, text=True)
        if wid not in r.stdout.split():
            return True
        time.sleep(0.25)
    return False


def decoded_mp3(path, folder):
    out = os.path.join(folder, "decoded.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", path, "-ar", str(RATE), "-ac", "2",
                    "-c:a", "pcm_s16le", out], check=True)
    return wav_frames(out)


def decoded_flac(path, folder):
    """A finished FLAC file: flac -t passes (its MD5 matches what decodes), and STREAMINFO's
    length and ffprobe's equal the frames decoded."""
    if subprocess.run(["flac", "-t", "-s", path]).returncode != 0:
        fail("flac -t finds %s faulty" % path)
    out = os.path.join(folder, "decoded.wav")
    subprocess.run(["flac", "-d", "-s", "-f", "-o", out, path], check=True)
    samples = wav_frames(out)
    frames = len(samples) // 2
    declared = subprocess.run(["metaflac", "--show-total-samples", path], capture_output=True,
                              text=True, check=True).stdout.strip()
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=duration_ts",
                             "-of", "default=nw=1:nk=1", path], capture_output=True, text=True,
                            check=True).stdout.strip()
    if declared != str(frames) or probed != str(frames):
        fail("%d frames decode; STREAMINFO says %s, ffprobe %s" % (frames, declared, probed))
    return samples


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in ("wav", "mp3", "flac"):
        fail("usage: program_under_wine.py BIN_DIR {wav|mp3|flac} [--tone]")
    bin_dir, kind, tone = sys.argv[1], sys.argv[2], "--tone" in sys.argv[3:]
    in_place = "--in-place" in sys.argv[3:]
    end_session = "--end-session" in sys.argv[3:]
    lose_device = "--lose-device" in sys.argv[3:]
    typed_path = "--typed-path" in sys.argv[3:]
    if lose_device and (kind != "wav" or not tone):
        fail("--lose-device records WAV from the tone")
    folder = tempfile.mkdtemp(prefix="qh-wine-program.")
    bound = []
    player = None
    suspended, trace = False, None
    try:
        if in_place:
            exe_dir = bin_dir
        else:
            exe_dir = folder
            for name in ("quaverhound.exe", "lame_enc.dll"):
                shutil.copy(os.path.join(bin_dir, name), folder)
        take = os.path.join(folder, "take." + kind)
        take_win = win_path(take)
        ini = os.path.join(exe_dir, "quaverhound.ini")
        with open(ini, "w", newline="\r\n") as f:
            f.write("[General]\nFile name=%s\nMP3=%d\n" % (take_win, kind == "mp3"))
            if kind == "flac":
                f.write("Format=FLAC\n")
        if typed_path:
            # Letters beyond ASCII that the ANSI code page holds too, in a folder and in the name.
            os.mkdir(os.path.join(folder, "M\u00fcsik"))
            take = os.path.join(folder, "M\u00fcsik", "Caf\u00e9." + kind)
            take_win = win_path(folder) + "\\M\u00fcsik\\Caf\u00e9." + kind
        if tone:
            # A half-scale 1 kHz tone into the null sink, whose monitor is the default source.
            player = subprocess.Popen(
                "sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth 60 sine 1000 vol 0.5 | paplay",
                shell=True, start_new_session=True)
            time.sleep(0.5)
        env = None
        if lose_device:
            # The text of the message box is in a Windows control, which X cannot read; Wine's
            # window trace shows every window's text as it is set.
            env = dict(os.environ, WINEDEBUG="-all,trace+win")
            trace = open(os.path.join(folder, "wine-trace.txt"), "w")
        if typed_path:
            # Keys of their own for the letters beyond ASCII, bound before the program starts:
            # xdotool would otherwise bind each to a spare key only for the moment of its press,
            # and on a loaded machine Wine may read that key after it was bound back.
            bound = bind_keys(["eacute", "udiaeresis"])
        program = subprocess.Popen(["wine", os.path.join(exe_dir, "quaverhound.exe")],
                                   stdout=subprocess.DEVNULL,
                                   stderr=trace if trace else subprocess.DEVNULL, env=env)
        wid = find_window(60)
        time.sleep(1.0)  # the window's first frames
        check_dark_texts(wid)
        check_format_radios(wid)
        if typed_path:
            type_path(wid, take_win)
        press_enter(wid)
        started = time.time()
        wait_for_record_square(wid, 15)
        time.sleep(max(0.0, started + 1.5 - time.time()))
        sounding = time.time()
        if tone:
            # The skin on the real window: the close glyph (12 x 12 at (437, 5)) is drawn, and
            # the meter (400, 25)-(450, 320) is lit by the tone in its green-to-yellow bars,
            # a colour nothing else on the window has.
            # Read again while a repaint is still on its way (a loaded machine).
            end = time.time() + 10
            while True:
                picture = grab(wid)
                if picture[:2] != (456, 323):
                    fail("the window is %d x %d, not the skin's 456 x 323" % picture[:2])
                white = count(picture, 437, 5, 449, 17,
                              lambda r, g, b: r > 200 and g > 200 and b > 200)
                lit = count(picture, 400, 25, 450, 320, lambda r, g, b: g > 120 and b < 60)
                if (white >= 15 and lit >= 1000) or time.time() > end:
                    break
                time.sleep(0.1)
            print("close glyph %d white pixels, meter %d lit" % (white, lit))
            if white < 15 or lit < 1000:
                fail("the skin's close glyph (%d white) or the lit meter (%d) is missing; the "
                     "window is in %s" % (white, lit, keep(picture, "qh-wine-window.ppm")))
            sounding = time.time()  # the tone reaches the meter: sound is being recorded
        # 3 s after Enter, and at least 2 s of sound however long a loaded machine took to
        # begin; the longest the file may be follows from what was held.
        time.sleep(max(0.0, max(started + 3.0, sounding + 2.0) - time.time()))
        longest = max(4.5, time.time() - started + 1.0)
        if lose_device:
            run("pactl", "suspend-sink", "rec", "1")
            suspended = True
            # No buffers for the capture's no-data time (10 s) make the device lost.
            dialogs = other_windows("^quaverhound$", wid, 30)
            if not dialogs:
                fail("no message window within 30 s of the input's loss")
            time.sleep(0.5)  # the message's text set and the file closed before it shows
            if program.poll() is not None:
                fail("the program ended (%d) when its input was lost" % program.returncode)
            if not os.path.exists(take):
                fail("no recording at %s after the loss" % take)
            finished = check_finished_wav(take)
            samples = wav_frames(take)
            seconds = len(samples) / 2 / RATE
            print("finished on the loss: %.2f s" % seconds)
            if not 2.0 <= seconds <= longest:
                fail("%.2f s recorded for Enter, 3 s, the input lost" % seconds)
            trace.flush()
            with open(trace.name, encoding="utf-8", errors="replace") as f:
                texts = [line for line in f if "The capture device was lost" in line]
            if not texts:
                fail("no window says the capture device was lost")
            print("message: " + texts[-1].strip()[-200:])
            if "Lost input:" not in "".join(texts):
                fail("the message does not name the lost input:\n" + "".join(texts))
            # The message box's OK, then the close glyph on the main window, still there.
            press_enter(dialogs[0])
            if not gone(dialogs[0], 10):
                fail("the message window stayed after Enter on its OK")
            run("pactl", "suspend-sink", "rec", "0")
            suspended = False
            run("xdotool", "mousemove", "--window", wid, "443", "11", "click", "1")
        elif end_session:
            # The recording is still on: the session's end is what finishes the file.
            subprocess.run(["wineboot", "--end-session"], timeout=60)
        else:
            press_enter(wid)
            time.sleep(1.0)
            # The close glyph, 12 x 12 at (437, 5) of the window.
            run("xdotool", "mousemove", "--window", wid, "443", "11", "click", "1")
        try:
            rc = program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            fail("the program did not end within 30 s of the close glyph's click")
        if rc != 0:
            fail("the program ended with %d" % rc)

        if not os.path.exists(take):
            fail("no recording at %s; the folder holds %s" % (take, os.listdir(folder)))
        if lose_device:
            with open(take, "rb") as f:
                if f.read() != finished:
                    fail("the recording changed after the loss had finished it")
        samples = (wav_frames(take) if kind == "wav" else decoded_mp3(take, folder)
                   if kind == "mp3" else decoded_flac(take, folder))
        seconds = len(samples) / 2 / RATE
        print("%s: %.2f s" % (kind, seconds))
        if not 2.0 <= seconds <= longest:
            fail("%.2f s recorded for Enter, 3 s, Enter (at most %.2f s)" % (seconds, longest))
        if tone:
            middle = samples[len(samples) // 4: len(samples) * 3 // 4]
            peak = max(abs(s) for s in middle)
            print("peak %d" % peak)
            if not 12000 <= peak <= 20000:
                fail("peak %d of the middle half, not a half-scale tone's 16384" % peak)

        with open(ini, encoding="utf-8", errors="replace") as f:
            saved = f.read()
        if "MP3 bit rate" not in saved or take_win not in saved:
            fail("the close did not save the settings; the file says:\n" + saved)
        if "Format=%s" % kind.upper() not in saved:
            fail("the close did not save the format; the file says:\n" + saved)
    finally:
        if bound:
            bind_keys([None] * len(bound), bound)
        if suspended:
            subprocess.run(["pactl", "suspend-sink", "rec", "0"])
        if trace is not None:
            trace.close()
        if player is not None:
            os.killpg(player.pid, 9)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
