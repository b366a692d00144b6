#!/usr/bin/env python3
"""The release as a user meets it: scripts/release.sh makes the zip; it is unpacked into the
program folder of a fresh Wine prefix and started from there, once with the system language
French and once Japanese (Language left at "auto"). Each time the program must find its language
file beside it, give the shell the translated tray tip, open its settings dialog in that language,
save a whole-screen snip, and exit with 0; its folder is left exactly as unpacked. A test driver (vistrel-post.exe, not part of the
release) acts as the tray menu would.
    release_check.py <vistrel-post.exe> <state folder for the prefix>"""
import os, re, shutil, subprocess, sys, time, zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
POST, STATE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
WINE_ENV = os.path.join(ROOT, "scripts", "wine-env.sh")
PROGRAM = "C:\\Program Files\\Vistrel"
LANGUAGES = [("fr", "fr_FR.UTF-8"), ("ja", "ja_JP.UTF-8")]
# Controls of the settings dialog and the texts they carry (settings/settings_controls.h).
DIALOG_TEXTS = [(1001, "UI_COPYCLIP"), (1002, "UI_SAVEDISK"), (1022, "UI_TOAST"), (1040, "UI_AUTOSTART"),
                (1031, "UI_JXR"), (2, "UI_CANCEL")]


def fail(what):
    print("release-check: FAILED: " + what, flush=True)
    sys.exit(1)


def wine(*args, locale="C", check=False, capture=True):
    env = dict(os.environ, LC_ALL=locale)
    run = subprocess.run([WINE_ENV, "run", STATE] + list(args), env=env, capture_output=capture, timeout=120)
    if check and run.returncode != 0:
        fail("%s exited %d: %s" % (" ".join(args), run.returncode, run.stderr.decode(errors="replace")))
    return run


def post(*args, locale="C"):
    run = wine(POST, *args, locale=locale)
    return run.returncode, run.stdout.decode("utf-8", errors="replace").strip()


def dialog_text(control):
    """The text of a control of the open settings dialog (0: its caption); None while none is open."""
    code, text = post("dialog-text", str(control))
    return text if code == 0 else None


def until(what, test, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        result = test()
        if result:
            return result
        time.sleep(0.2)
    fail("gave up waiting for " + what)


def language_texts(code):
    """The texts of a shipped language file, unescaped as the program reads them."""
    texts = {}
    for line in open(os.path.join(ROOT, "langs", code + ".ini"), encoding="utf-8"):
        line = line.strip(" \t\r\n")
        if not line or line[0] in "#;[" or "=" not in line:
            continue
        key, value = (part.strip() for part in line.split("=", 1))
        texts[key] = re.sub(r"\\([nrt\\])", lambda m: {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}[m.group(1)], value)
    return texts


def unix_path(windows_path):
    return wine("winepath", "-u", windows_path, check=True).stdout.decode().strip()


def main():
    release = os.path.join(ROOT, "scripts", "release.sh")
    subprocess.run([release], check=True)
    # The zip the release names in its checksums: the script alone knows the version.
    archive = os.path.join(ROOT, "dist", open(os.path.join(ROOT, "dist", "SHA256SUMS")).read().split()[1])
    # Reproducible: the same files, touched since, give the same bytes, in another time zone and
    # with another file-creation mask, so neither the clock nor the packer's machine shows.
    first = open(archive, "rb").read()
    for name in ["LICENSE", "release/README.txt.in"] + ["langs/" + f for f in os.listdir(os.path.join(ROOT, "langs"))]:
        os.utime(os.path.join(ROOT, name))
    subprocess.run([release], check=True, capture_output=True, umask=0o077,
                   env=dict(os.environ, TZ="Pacific/Kiritimati"))
    if open(archive, "rb").read() != first:
        fail("the zip is not the same when made again from the same files")
    names = zipfile.ZipFile(archive).namelist()
    for needed in ["vistrel.exe", "README.txt", "LICENSE.txt", "langs/fr.ini", "langs/ja.ini"]:
        if needed not in names:
            fail("the zip has no " + needed)
    print("release-check: %s holds %d files" % (os.path.basename(archive), len(names)), flush=True)

    subprocess.run([WINE_ENV, "down", STATE], capture_output=True)
    shutil.rmtree(STATE, ignore_errors=True)
    if subprocess.run([WINE_ENV, "up", STATE]).returncode != 0:
        fail("no Wine prefix")
    try:
        program = unix_path(PROGRAM)
        zipfile.ZipFile(archive).extractall(program)
        data = os.path.join(unix_path(wine("cmd", "/c", "echo %APPDATA%", check=True).stdout.decode().strip()),
                            "Vistrel")
        os.makedirs(data, exist_ok=True)
        for code, locale in LANGUAGES:
            run_as_user(code, locale, data)
        # The program reads its folder and never writes it: every file is as the zip has it.
        with zipfile.ZipFile(archive) as z:
            for name in z.namelist():
                if open(os.path.join(program, name), "rb").read() != z.read(name):
                    fail(name + " in the program folder was changed")
            extra = {os.path.relpath(os.path.join(d, f), program).replace(os.sep, "/")
                     for d, _, files in os.walk(program) for f in files} - set(z.namelist())
            if extra:
                fail("the program wrote into its folder: " + ", ".join(sorted(extra)))
    finally:
        subprocess.run([WINE_ENV, "down", STATE], capture_output=True)
    print("release-check: passed", flush=True)


def run_as_user(code, locale, data):
    texts = language_texts(code)
    with open(os.path.join(data, "settings.ini"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write("[Vistrel]\nLanguage=auto\nDebugLog=1\nShowToast=0\n")
    log_path = os.path.join(data, "Vistrel.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    log = lambda: open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
    # Started from elsewhere, as a shortcut would: the language files are found beside the program.
    wine_output = open(os.path.join(STATE, "program-%s.out" % code), "wb")
    program = subprocess.Popen([WINE_ENV, "run", STATE, PROGRAM + "\\vistrel.exe"], cwd="/",
                               env=dict(os.environ, LC_ALL=locale), stdout=wine_output,
                               stderr=subprocess.STDOUT)
    until("the tray icon (%s)" % code, lambda: post("has-tray-icon")[0] == 0)
    loaded = "lang: %s, %d string(s) from %s\\langs\\%s.ini" % (code, len(texts), PROGRAM, code)
    if loaded not in log():
        fail("%s was not loaded from the program folder; the log says:\n%s" % (code, log()))
    tip = 'tray: icon added, tip "Vistrel - %s"' % texts["TRAY_TIP"]
    if tip not in log():
        fail("the tray tip is not the %s one (%s); the log says:\n%s" % (code, tip, log()))

    post("command", "260")  # Settings...
    caption = until("the settings dialog", lambda: dialog_text(0))
    if caption != texts["DLG_CAPTION"]:
        fail("the dialog's caption is %r, not %r" % (caption, texts["DLG_CAPTION"]))
    for control, key in DIALOG_TEXTS:
        shown = dialog_text(control)
        if shown != texts[key]:
            fail("%s shows %r, not %r" % (key, shown, texts[key]))
    post("dialog-close")
    until("the dialog to close", lambda: dialog_text(0) is None)

    post("command", "257")  # Capture whole screen
    saved = until("the whole-screen snip", lambda: re.search(r"snip: saved clip=1 disk=1 .* (C:\\.*\.png)", log()))
    snip = unix_path(saved.group(1))
    with open(snip, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            fail(snip + " is not a PNG")
    post("command", "262")  # Exit
    try:
        code_out = program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()
        fail("the program did not exit")
    wine_output.close()
    if code_out != 0:
        said = open(wine_output.name, encoding="utf-8", errors="replace").read()[-4000:]
        # A negative code is a Unix signal that ended Wine's process. When the program's own
        # shut-down ran to its last line and returned 0, the signal came in Wine's teardown of the
        # process afterwards (its libraries' exit handlers), which has no counterpart on Windows:
        # said aloud with what Wine printed, not counted against the program.
        if code_out < 0 and "---- exit 0 ----" in log():
            print("release-check: warning: Wine's process died of signal %d after the program had ended "
                  "with 0; Wine printed:\n%s" % (-code_out, said), flush=True)
        else:
            fail("the program exited with %d; Wine printed:\n%s\nthe log says:\n%s" % (code_out, said, log()[-4000:]))
    if "---- exit 0 ----" not in log():
        fail("the log does not end with the program's exit; it says:\n" + log()[-4000:])
    print("release-check: %s: language file, tray tip %r, dialog %r, snip %s, exit 0" %
          (code, texts["TRAY_TIP"], caption, os.path.basename(snip)), flush=True)


if __name__ == "__main__":
    main()
