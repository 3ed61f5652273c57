# labels: e2e
# resources: port25 port110
"""The installed tree: `cmake --install` into a temporary prefix, then the installed programs.

The panel always starts its servers on 25 and 110, so the serving part needs root and both ports
free; elsewhere it checks only that the program starts and stops. The Debian package is built
into a temporary folder and inspected, never installed.
"""
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from ports import port_free

BIN = os.path.realpath(os.environ.get("MARROWIN_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin"))
BUILD = os.path.dirname(BIN)
SOURCE = os.path.realpath(os.environ.get("MARROWIN_SOURCE") or os.path.join(
    os.path.dirname(__file__), "..", ".."))
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
LIBRARIES = ("libQKVN_Marrowin.so", "libQKVN_Platform.so")


def clean_environment(**extra):
    """The test's environment without the loader settings that would hide a missing RPATH."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    environment.update(extra)
    return environment


def run(*command):
    """Runs a tool quietly; its output is shown only when it fails."""
    result = subprocess.run(command, capture_output=True, text=True, env=clean_environment())
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), result.returncode,
                                                      result.stdout, result.stderr))
    return result.stdout


def listening_ports(pid):
    """The TCP ports on which process `pid` holds a listening socket."""
    inodes = set()
    fd_folder = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_folder):
        try:
            target = os.readlink(os.path.join(fd_folder, fd))
        except OSError:
            continue
        match = re.fullmatch(r"socket:\[(\d+)\]", target)
        if match:
            inodes.add(match.group(1))
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    if fields[3] == "0A" and fields[9] in inodes:  # 0A: LISTEN
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


def terminate(program):
    """SIGTERM, then what the program wrote; killed if it does not end within 30 s."""
    program.send_signal(signal.SIGTERM)
    try:
        return program.communicate(timeout=30)[0]
    except subprocess.TimeoutExpired:
        program.kill()
        return program.communicate()[0]


def png_size(path):
    with open(path, "rb") as image:
        head = image.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as text:
        lines = [line.rstrip("\n") for line in text]
    assert lines[0] == "[Desktop Entry]", lines[0]
    for line in lines[1:]:
        if line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


@unittest.skipUnless(os.path.exists(os.path.join(BIN, "Marrowin")),
                     "the control panel is not built in %s" % BIN)
class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="marrowin_install_")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.prefix = os.path.join(cls.scratch, "prefix")
        run("cmake", "--install", BUILD, "--prefix", cls.prefix)

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_tree_holds_the_program_libraries_desktop_files_and_nothing_else(self):
        expected = {"bin/Marrowin", "bin/marrowin-server", "share/applications/marrowin.desktop",
                    "share/icons/hicolor/scalable/apps/marrowin.svg",
                    "share/doc/marrowin/README.md"}
        expected |= {"lib/" + library for library in LIBRARIES}
        expected |= {"share/icons/hicolor/%dx%d/apps/marrowin.png" % (size, size)
                     for size in ICON_SIZES}
        expected |= {"share/doc/marrowin/docs/screenshots/" + os.path.basename(picture)
                     for picture in glob.glob(os.path.join(SOURCE, "docs/screenshots/*.png"))}
        found = set()
        for folder, _, files in os.walk(self.prefix):
            for name in files:
                found.add(os.path.relpath(os.path.join(folder, name), self.prefix))
        self.assertEqual(found, expected)
        for program in ("Marrowin", "marrowin-server"):
            self.assertTrue(os.access(self.installed("bin", program), os.X_OK), program)

    def test_program_and_engine_find_their_libraries_in_the_prefix(self):
        library_folder = os.path.realpath(self.installed("lib"))
        for binary, needs in ((self.installed("bin", "Marrowin"), LIBRARIES),
                              (self.installed("bin", "marrowin-server"), LIBRARIES),
                              (self.installed("lib", "libQKVN_Marrowin.so"), LIBRARIES[1:])):
            with self.subTest(binary=os.path.basename(binary)):
                output = run("ldd", binary)
                self.assertNotIn("not found", output)
                for library in needs:
                    match = re.search(r"^\s*%s => (\S+)" % re.escape(library), output, re.M)
                    self.assertIsNotNone(match, output)
                    self.assertEqual(os.path.dirname(os.path.realpath(match.group(1))),
                                     library_folder)

    def test_desktop_entry_and_icons(self):
        entry = desktop_entry(self.installed("share", "applications", "marrowin.desktop"))
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Marrowin")
        self.assertEqual(entry["Exec"].split()[0], "Marrowin")
        self.assertTrue(entry["Comment"].isascii())
        self.assertFalse(entry["Comment[ja]"].isascii())
        self.assertEqual(entry["Categories"].rstrip(";").split(";"),
                         ["Network", "Email", "Development"])
        icons = self.installed("share", "icons", "hicolor")
        for size in ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(
                    icons, "%dx%d" % (size, size), "apps", entry["Icon"] + ".png")), (size, size))
        with open(os.path.join(icons, "scalable", "apps", entry["Icon"] + ".svg")) as svg:
            self.assertIn("<svg", svg.read())
        validator = shutil.which("desktop-file-validate")
        if validator:
            run(validator, self.installed("share", "applications", "marrowin.desktop"))

    def test_installed_program_starts_serves_and_stops(self):
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        may_serve = os.geteuid() == 0 and port_free(25) and port_free(110)
        program = subprocess.Popen(
            [self.installed("bin", "Marrowin")], cwd=self.scratch,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=clean_environment(QT_QPA_PLATFORM="offscreen", HOME=home,
                                  XDG_STATE_HOME=os.path.join(home, "state")))
        try:
            ports = set()
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and program.poll() is None:
                ports = listening_ports(program.pid)
                if not may_serve or {25, 110} <= ports:
                    break
                time.sleep(0.1)
            time.sleep(0.5)
            self.assertIsNone(program.poll(), "the installed program ended early")
            if may_serve:
                self.assertLessEqual({25, 110}, ports, "the installed program does not listen")
                for port, greeting in ((25, b"220 KestreVane "), (110, b"+OK KestreVane ")):
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
                        self.assertTrue(client.recv(200).startswith(greeting))
        finally:
            output = terminate(program)
        self.assertEqual(program.returncode, 0, output.decode(errors="replace"))
        if not may_serve:
            self.skipTest("started and stopped the installed program; serving on 25 and 110 "
                          "not checked: needs root and both ports free")

    def test_installed_headless_server_serves_and_stops(self):
        ports = []
        for _ in range(2):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                ports.append(probe.getsockname()[1])
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        program = subprocess.Popen(
            [self.installed("bin", "marrowin-server"), "--smtp-port", str(ports[0]),
             "--pop3-port", str(ports[1])],
            cwd=self.scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=clean_environment(HOME=home, XDG_STATE_HOME=os.path.join(home, "state")))
        try:
            ready = program.stdout.readline()
            while ready and not ready.startswith(b"ready "):
                ready = program.stdout.readline()
            self.assertEqual(ready, b"ready smtp=%d pop3=%d\n" % tuple(ports))
            with socket.create_connection(("127.0.0.1", ports[0]), timeout=10) as client:
                self.assertTrue(client.recv(200).startswith(b"220 KestreVane "))
        finally:
            output = terminate(program)
        self.assertEqual(program.returncode, 0, output.decode(errors="replace"))

    @unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"),
                         "needs cpack and dpkg-deb")
    def test_debian_package(self):
        folder = os.path.join(self.scratch, "deb")
        run("cpack", "-G", "DEB", "-B", folder,
            "--config", os.path.join(BUILD, "CPackConfig.cmake"))
        packages = glob.glob(os.path.join(folder, "marrowin_*.deb"))
        self.assertEqual(len(packages), 1, os.listdir(folder))
        package = packages[0]

        depends = {re.split(r"[ (]", item.strip())[0]
                   for item in run("dpkg-deb", "-f", package, "Depends").split(",")}
        self.assertLessEqual({"libqt6widgets6", "libqt6gui6", "libqt6core6", "libgomp1",
                              "libssl3", "fonts-ipafont-gothic", "libcap2-bin", "libc6",
                              "libstdc++6"},
                             depends)

        listing = run("dpkg-deb", "-c", package)
        files = {line.split()[-1].lstrip(".") for line in listing.splitlines()
                 if not line.startswith("d")}
        self.assertIn("/usr/bin/Marrowin", files)
        self.assertIn("/usr/share/doc/marrowin/README.md", files)
        # With a file capability the loader ignores $ORIGIN: the libraries must sit in one of
        # the folders it searches by itself.
        for library in LIBRARIES:
            self.assertTrue({"/usr/lib/" + library,
                             "/usr/lib/x86_64-linux-gnu/" + library} & files, library)
        self.assertEqual(sorted(name for name in files if name.startswith("/usr/bin/")),
                         ["/usr/bin/Marrowin", "/usr/bin/marrowin-server"])
        self.assertFalse([name for name in files if re.search(r"_test|_bench|_probe|fake", name)])

        control = os.path.join(self.scratch, "control")
        run("dpkg-deb", "-e", package, control)
        with open(os.path.join(control, "postinst")) as script:
            postinst = script.read()
        self.assertIn("setcap cap_net_bind_service=+ep", postinst)
        self.assertIn("/usr/bin/Marrowin", postinst)
        self.assertIn("/usr/bin/marrowin-server", postinst)
        self.assertIn("ldconfig", postinst)
        for script in ("postinst", "postrm"):
            self.assertTrue(os.access(os.path.join(control, script), os.X_OK), script)
            run("sh", "-n", os.path.join(control, script))


if __name__ == "__main__":
    unittest.main()
