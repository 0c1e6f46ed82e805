#!/usr/bin/env python3
"""Checks of what the install rules and the Debian package put on a machine.

Each subcommand is one CTest test; tests/install/CMakeLists.txt passes the paths. Standard
library only; the validators are Debian's own tools.
"""

import argparse
import configparser
import contextlib
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

PREFIX = "usr"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"

# Packages of libraries the program and its sound module link, which dpkg-shlibdeps finds in their
# ELF dependencies.
LINKED = {
    "libqt6widgets6": "Qt's widgets",
    "libpulse0": "libpulse, which plays the cue and the bell",
    "libsndfile1": "libsndfile, which reads the cue and the bell",
}

# The libraries only the sound module may link: the program loads it when a cue is first chosen,
# so that a start without one does not pay for them.
SOUND_LIBRARIES = r"lib(pulse|pulse-simple|canberra|sndfile)\.so"
SOUND_MODULE = "lib/porumin/modules/sound.so"

# What the package needs at run time that dpkg-shlibdeps cannot find in the program's ELF
# dependencies. Libraries the program opens with dlopen are found by the deb check itself.
RUNTIME_NEEDS = {
    "qt6-qpa-plugins": "Qt's xcb platform plugin, loaded by Qt at start",
    "fonts-ipafont-gothic": "the Japanese font the pictures are drawn with",
    "sound-theme-freedesktop": "the bell's sound",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def finish():
    for message in failures:
        print("FAIL:", message)
    if failures:
        sys.exit(1)
    print("ok")


def run(argv, env=None, timeout=120, check_rc=True):
    """Runs argv and returns it completed; a non-zero status fails the test at once."""
    try:
        result = subprocess.run(argv, env=env, timeout=timeout, capture_output=True, text=True)
    except FileNotFoundError:
        failures.append(f"{argv[0]} is not installed: see tests/install/packages.txt")
        finish()
    if check_rc and result.returncode != 0:
        failures.append(f"{shlex.join(argv)} exited with {result.returncode}:\n"
                        f"{result.stdout}{result.stderr}")
        finish()
    return result


def expected_files(table):
    """{relative path: mode} from expected-files.txt."""
    files = {}
    with open(table, encoding="utf-8") as lines:
        for line in lines:
            line = line.split("#", 1)[0].strip()
            if line:
                mode, path = line.split()
                files[path] = int(mode, 8)
    return files


def elf_dynamic(path):
    return run(["readelf", "--dynamic", "--wide", path]).stdout


def needed_libraries(path):
    return re.findall(r"\(NEEDED\).*\[(.+)\]", elf_dynamic(path))


def elf_sections(path):
    return run(["readelf", "--section-headers", "--wide", path]).stdout


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def read_desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str  # keys are case-sensitive
    entry.read(path, encoding="utf-8")
    return entry["Desktop Entry"]


def exec_argv(entry):
    """The Exec line's words without field codes (%f, %U, ...)."""
    return [word for word in shlex.split(entry["Exec"]) if not re.fullmatch(r"%[a-zA-Z]", word)]


# --- cmake --install into a DESTDIR --------------------------------------------------------------

def cmd_stage(args):
    shutil.rmtree(args.stage, ignore_errors=True)
    env = dict(os.environ, DESTDIR=args.stage)
    run([args.cmake, "--install", args.build, "--prefix", "/" + PREFIX], env=env)
    print("ok")


def cmd_files(args):
    root = os.path.join(args.stage, PREFIX)
    want = expected_files(args.expected)
    have = {}
    for directory, subdirs, names in os.walk(args.stage):
        for name in subdirs:
            mode = os.stat(os.path.join(directory, name)).st_mode & 0o7777
            check(mode == 0o755, f"directory {os.path.join(directory, name)} has mode {mode:o}")
        for name in names:
            path = os.path.join(directory, name)
            have[os.path.relpath(path, root)] = os.lstat(path).st_mode & 0o7777
    for path in sorted(want.keys() - have.keys()):
        check(False, f"not installed: {path}")
    for path in sorted(have.keys() - want.keys()):
        check(False, f"installed but not expected: {path}")
    for path in sorted(want.keys() & have.keys()):
        check(have[path] == want[path],
              f"{path} has mode {have[path]:o}, expected {want[path]:o}")

    # Debian wants compressed documents made by gzip -9n: no file name, no time stamp, best
    # compression, so that a rebuild gives the same bytes.
    for path in sorted(p for p in have if p.endswith(".gz")):
        with open(os.path.join(root, path), "rb") as compressed:
            magic, method, flags, mtime, extra = struct.unpack("<HBBIB", compressed.read(9))
        check(magic == 0x8B1F and method == 8, f"{path} is not gzip")
        check(not flags & 0x08, f"{path} stores a file name (gzip without -n)")
        check(mtime == 0, f"{path} stores a time stamp (gzip without -n)")
        check(extra == 2, f"{path} is not compressed with -9")

    for path in sorted(p for p in have if p.startswith("bin/") or p.endswith(".so")):
        check(not re.search(r"\((RPATH|RUNPATH)\)", elf_dynamic(os.path.join(root, path))),
              f"{path} has a run path")

    if "bin/porumin" in have and SOUND_MODULE in have:
        program = needed_libraries(os.path.join(root, "bin/porumin"))
        module = needed_libraries(os.path.join(root, SOUND_MODULE))
        linked = [name for name in program if re.match(SOUND_LIBRARIES, name)]
        check(not linked, f"bin/porumin links {', '.join(linked)}, which only {SOUND_MODULE} may")
        check(any(re.match(r"libpulse\.so", name) for name in module),
              f"{SOUND_MODULE} does not link libpulse: {module}")

    for path in sorted(p for p in have if p.startswith("share/icons/")):
        size = re.search(r"/(\d+)x(\d+)/", path)
        if size and path.endswith(".png"):
            pixels = png_size(os.path.join(root, path))
            check(pixels == (int(size[1]), int(size[2])),
                  f"{path} is {pixels}, not the size of its folder")
    finish()


# --- desktop entry -------------------------------------------------------------------------------

def cmd_desktop(args):
    root = os.path.join(args.stage, PREFIX)
    path = os.path.join(root, "share/applications", args.app_id + ".desktop")
    result = run(["desktop-file-validate", path], check_rc=False)
    check(result.returncode == 0 and not (result.stdout + result.stderr).strip(),
          f"desktop-file-validate:\n{result.stdout}{result.stderr}")

    entry = read_desktop_entry(path)
    argv = exec_argv(entry)
    # Launchers look Exec's program up in PATH: it must be a bare name found in the bin folder.
    check(argv and "/" not in argv[0]
          and os.access(os.path.join(root, "bin", argv[0]), os.X_OK),
          f"Exec={entry['Exec']} does not name a program installed in bin/")

    icons = os.path.join(root, "share/icons/hicolor")
    found = [size for size in sorted(os.listdir(icons))
             if os.path.exists(os.path.join(icons, size, "apps", entry["Icon"] + ".png"))]
    check(found, f"Icon={entry['Icon']} is not among the installed hicolor icons")

    # The user interface is Japanese: the untranslated strings are Japanese, and an English
    # desktop shows English ones.
    for key in ("Name", "GenericName", "Comment", "Keywords"):
        check(re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", entry.get(key, "")),
              f"{key} has no Japanese text")
        check(entry.get(f"{key}[en]", "").isascii() and entry.get(f"{key}[en]"),
              f"{key}[en] is missing or not English")
    check(entry.get("StartupWMClass"), "StartupWMClass is missing")
    finish()


# --- AppStream metadata --------------------------------------------------------------------------

def cmd_metainfo(args):
    root = os.path.join(args.stage, PREFIX)
    path = os.path.join(root, "share/metainfo", args.app_id + ".metainfo.xml")
    # validate-tree also checks that the launchable desktop entry is installed beside it.
    # Errors and warnings fail; infos and pedantic remarks (the upper-case letter of the
    # reverse-DNS id) do not.
    result = run(["appstreamcli", "validate-tree", "--no-net", "--pedantic", "--explain",
                  args.stage], check_rc=False)
    check(result.returncode == 0, f"appstreamcli validate-tree:\n{result.stdout}{result.stderr}")

    component = ET.parse(path).getroot()
    check(component.findtext("id") == args.app_id, "the component id is not the app id")
    for launchable in component.iter("launchable"):
        check(os.path.exists(os.path.join(root, "share/applications", launchable.text)),
              f"launchable {launchable.text} is not installed")
    for binary in component.iter("binary"):
        check(os.access(os.path.join(root, "bin", binary.text), os.X_OK),
              f"provided binary {binary.text} is not installed")

    releases = component.findall("releases/release")
    check(releases and releases[0].get("version") == args.version,
          f"the newest release is not {args.version}")

    # Each screenshot is a file of the repository, served from its main branch.
    raw = args.homepage.replace("https://github.com/", "https://raw.githubusercontent.com/")
    for image in component.iter("image"):
        url = image.text.strip()
        check(url.startswith(raw + "/main/"), f"screenshot {url} is not in the repository")
        source = os.path.join(args.source, url.removeprefix(raw + "/main/"))
        size = png_size(source) if os.path.exists(source) else None
        check(size, f"screenshot {url} names no PNG file of the repository")
        if size and image.get("width"):
            check(size == (int(image.get("width")), int(image.get("height"))),
                  f"screenshot {url} is {size}, not the size its image element gives")

    # Every text shown in a software centre has a Japanese translation beside it.
    for parent in [component] + component.findall("screenshots/screenshot") + \
            component.findall("description") + component.findall("description/ul") + \
            component.findall("releases/release/description"):
        for tag in ("name", "summary", "caption", "p", "li"):
            plain = [e for e in parent.findall(tag) if e.get(XML_LANG) is None]
            japanese = [e for e in parent.findall(tag) if e.get(XML_LANG) == "ja"]
            check(len(plain) == len(japanese),
                  f"<{parent.tag}>: {len(plain)} <{tag}> but {len(japanese)} in Japanese")
    finish()


# --- manual page ---------------------------------------------------------------------------------

def cmd_manpage(args):
    path = os.path.join(args.stage, PREFIX, "share/man/man6/porumin.6.gz")
    # The way lintian reads manual pages: any message from groff is a fault of the page.
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env,
                 check_rc=False)
    check(result.returncode == 0 and not result.stderr.strip(),
          f"man --warnings:\n{result.stderr}")
    # mandb builds the whatis database from the NAME section with lexgrog.
    result = run(["lexgrog", path], check_rc=False)
    check(result.returncode == 0 and " - " in result.stdout,
          f"lexgrog finds no NAME line:\n{result.stdout}{result.stderr}")

    text = run(["man", "-l", path], env=env).stdout
    sections = {}
    current = None
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]+", line):
            current = line
            sections[current] = ""
        elif current:
            sections[current] += line + "\n"
    for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "ENVIRONMENT", "FILES", "SEE ALSO"):
        check(name in sections, f"no {name} section")
    # Every function key the program answers to is described.
    keys = set(re.findall(r"^ {7}(F\d+)\b", sections.get("KEYS", ""), re.M))
    for key in ("F1", "F5", "F6", "F7", "F8", "F9", "F10"):
        check(key in keys, f"KEYS does not describe {key}")
    check("QT_IM_MODULE" in sections.get("ENVIRONMENT", ""),
          "ENVIRONMENT does not name QT_IM_MODULE")
    finish()


# --- Debian package ------------------------------------------------------------------------------

def build_deb(args):
    shutil.rmtree(args.out, ignore_errors=True)
    run([args.cpack, "-G", "DEB", "--config", os.path.join(args.build, "CPackConfig.cmake"),
         "-B", args.out], timeout=300)
    debs = [name for name in os.listdir(args.out) if name.endswith(".deb")]
    if len(debs) != 1:
        sys.exit(f"cpack made {debs}, not one package")
    return os.path.join(args.out, debs[0])


def dlopened_packages(binary):
    """Packages of the libraries the program names by soname but does not link."""
    with open(binary, "rb") as program:
        named = set(re.findall(rb"lib[\w+.-]+?\.so\.\d+", program.read()))
    needed = set(needed_libraries(binary))
    packages = {}
    for soname in sorted(name.decode() for name in named):
        if soname in needed:
            continue
        owner = run(["dpkg-query", "--search", f"*/{soname}"], check_rc=False)
        check(owner.returncode == 0, f"the program opens {soname}, which no package here ships")
        for line in owner.stdout.splitlines():
            packages.setdefault(soname, set()).add(line.split(":")[0])
    return packages


def depends_list(field):
    """Every package name a Depends field mentions, alternatives included, in order."""
    return [re.split(r"[\s(:]", alternative.strip())[0]
            for relation in field.split(",") for alternative in relation.split("|")]


def depends_names(field):
    return set(depends_list(field))


def throwaway_dpkg(deb):
    """Installs and purges the package in an empty root with its own dpkg database."""
    with tempfile.TemporaryDirectory() as root:
        admin = os.path.join(root, "var/lib/dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        dpkg = ["dpkg", f"--root={root}", f"--admindir={admin}", "--log=/dev/null",
                "--force-depends", "--force-not-root"]
        run(dpkg + ["--install", deb])
        info = sorted(os.listdir(os.path.join(admin, "info")))
        check(all(name.endswith((".list", ".md5sums")) or name == "format" for name in info),
              f"the package brings maintainer scripts or conffiles: {info}")
        run(dpkg + ["--verify", "porumin"])
        run(dpkg + ["--purge", "porumin"])
        left = sorted(os.path.relpath(os.path.join(d, n), root)
                      for d, subdirs, names in os.walk(root) for n in subdirs + names)
        left = [p for p in left if p != "var/lib/dpkg" and not p.startswith("var/lib/dpkg/")]
        check(left == ["var", "var/lib"], f"purging leaves {left}")


def cmd_deb(args):
    deb = build_deb(args)
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    fields = {}
    for name in ("Package", "Version", "Architecture", "Section", "Priority", "Maintainer",
                 "Homepage", "Depends", "Description"):
        fields[name] = run(["dpkg-deb", "--field", deb, name]).stdout.strip()
    check(os.path.basename(deb) == f"{fields['Package']}_{fields['Version']}_{arch}.deb",
          f"{os.path.basename(deb)} is not named package_version_architecture.deb")
    check(re.fullmatch(re.escape(args.version) + r"-\d+", fields["Version"]),
          f"Version {fields['Version']} is not {args.version} with a Debian revision")
    check(fields["Architecture"] == arch, f"Architecture {fields['Architecture']}")
    check(fields["Homepage"] == args.homepage, f"Homepage {fields['Homepage']}")
    check(re.fullmatch(r".+ <[^@\s]+@[^@\s]+>", fields["Maintainer"]),
          f"Maintainer {fields['Maintainer']} has no address")
    for name in ("Section", "Priority", "Description"):
        check(fields[name], f"no {name}")
    check(fields["Description"].isascii(), "the package description is not in English")

    depends = depends_names(fields["Depends"])
    for package, why in LINKED.items():
        check(package in depends, f"Depends has no {package} ({why}): {fields['Depends']}")
    for package, why in RUNTIME_NEEDS.items():
        check(package in depends, f"Depends has no {package} ({why})")
    # A library named by hand as well as by dpkg-shlibdeps shows up twice.
    named = depends_list(fields["Depends"])
    twice = sorted({name for name in named if named.count(name) > 1})
    check(not twice, f"Depends names {', '.join(twice)} more than once: {fields['Depends']}")

    # Files and modes: the same as the install rules give, owned by root.
    want = {f"./{PREFIX}/{path}": mode for path, mode in expected_files(args.expected).items()}
    have = {}
    for line in run(["dpkg-deb", "--contents", deb]).stdout.splitlines():
        perms, owner, _size, _date, _time, path = line.split(None, 5)
        check(owner == "root/root", f"{path} is owned by {owner}")
        if perms.startswith("d"):
            check(perms == "drwxr-xr-x", f"directory {path} is {perms}")
        else:
            mode = sum(1 << (8 - i) for i, c in enumerate(perms[1:10]) if c != "-")
            have[path] = mode
    differences = [f"  missing {p}" for p in sorted(want.keys() - have.keys())]
    differences += [f"  unexpected {p}" for p in sorted(have.keys() - want.keys())]
    differences += [f"  mode {have[p]:o} of {p}" for p in sorted(want.keys() & have.keys())
                    if want[p] != have[p]]
    check(not differences, "package files differ from expected-files.txt:\n"
          + "\n".join(differences))

    with tempfile.TemporaryDirectory() as root:
        run(["dpkg-deb", "--extract", deb, root])
        binary = os.path.join(root, PREFIX, "bin/porumin")
        sections = elf_sections(binary)
        check(not re.search(r"\s\.(symtab|debug_\w+)\s", sections),
              "the packaged program is not stripped")
        for soname, packages in dlopened_packages(binary).items():
            check(packages & depends,
                  f"the program opens {soname} ({', '.join(sorted(packages))}), "
                  "which Depends does not name")

    throwaway_dpkg(deb)

    # initial-upload-closes-no-bugs is about uploads to Debian's archive (an ITP bug).
    result = run(["lintian", "--fail-on", "error,warning", "--suppress-tags",
                  "initial-upload-closes-no-bugs", "--no-tag-display-limit", deb],
                 check_rc=False, timeout=300)
    check(result.returncode == 0, f"lintian:\n{result.stdout}{result.stderr}")
    print(result.stdout, end="")
    finish()


# --- the packaged program starts from its desktop entry ------------------------------------------

@contextlib.contextmanager
def xvfb():
    """An Xvfb of its own on a display it picks itself; yields the DISPLAY value."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24",
                               "-nolisten", "tcp"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            sys.exit("Xvfb did not start")
        yield ":" + number
    finally:
        end(server)


def end(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def cmd_launch(args):
    debs = [name for name in os.listdir(args.out) if name.endswith(".deb")]
    if len(debs) != 1:
        sys.exit(f"{args.out} holds {debs}, not one package")
    with tempfile.TemporaryDirectory() as root, xvfb() as display:
        run(["dpkg-deb", "--extract", os.path.join(args.out, debs[0]), root])
        entry = read_desktop_entry(
            os.path.join(root, PREFIX, "share/applications", args.app_id + ".desktop"))
        argv = exec_argv(entry)
        argv[0] = os.path.join(root, PREFIX, "bin", argv[0])
        runtime = os.path.join(root, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
        env.update(DISPLAY=display, XDG_RUNTIME_DIR=runtime)
        log = open(os.path.join(root, "porumin.log"), "w+", encoding="utf-8")
        program = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            xenv = dict(os.environ, DISPLAY=display)
            window = None
            deadline = time.monotonic() + 30
            while window is None and time.monotonic() < deadline and program.poll() is None:
                found = run(["xdotool", "search", "--onlyvisible", "--name", "^ポルミン$"],
                            env=xenv, check_rc=False, timeout=10)
                window = found.stdout.split()[0] if found.stdout.split() else None
                if window is None:
                    time.sleep(0.2)
            if check(window, "no window titled ポルミン appeared"):
                props = run(["xprop", "-id", window, "WM_CLASS", "_NET_WM_PID"],
                            env=xenv).stdout
                wm_class = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', props)
                check(wm_class and wm_class[2] == entry["StartupWMClass"],
                      f"StartupWMClass={entry['StartupWMClass']} but the window has {props}")
                check(f"_NET_WM_PID(CARDINAL) = {program.pid}" in props,
                      f"the window is not the launched program's: {props}")
        finally:
            end(program)
            log.seek(0)
            if failures:
                print(log.read())
            log.close()
    finish()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    sub = parser.add_subparsers(dest="command", required=True)

    def command(name, function, *options):
        p = sub.add_parser(name)
        for option in options:
            p.add_argument("--" + option, required=True)
        p.set_defaults(function=function)

    command("stage", cmd_stage, "cmake", "build", "stage")
    command("files", cmd_files, "stage", "expected")
    command("desktop", cmd_desktop, "stage", "app-id")
    command("metainfo", cmd_metainfo, "stage", "app-id", "version", "homepage", "source")
    command("manpage", cmd_manpage, "stage")
    command("deb", cmd_deb, "cpack", "build", "out", "expected", "version", "homepage")
    command("launch", cmd_launch, "out", "app-id")
    args = parser.parse_args()
    args.function(args)


if __name__ == "__main__":
    main()
