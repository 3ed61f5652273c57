# labels: e2e
"""marrowin-server, the console program for scripts and CI, run as a script would run it: options,
the ready line, real clients, the exit statuses, and shutdown by signal with clients connected."""
import os
import poplib
import re
import shutil
import signal
import smtplib
import socket
import subprocess
import tempfile
import unittest

from headless_support import BIN, PROGRAM, STATE, Headless, free_port
from other_user import AS_NOBODY, copy_engine, public_folder
from ports import port_free

SOURCE = os.path.realpath(os.environ.get("MARROWIN_SOURCE") or os.path.join(
    os.path.dirname(__file__), "..", ".."))
LOCAL = "@kestrevane.localhost"
MESSAGE = (b"From: ann@example.com\r\nTo: bob@kestrevane.localhost\r\nSubject: headless\r\n"
           b"\r\nfirst line\r\n.leading dot\r\n\r\n  indented\r\n")


def readme_job():
    """The example CI job of the README's headless section: its first sh block."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    section = text[text.index("## Headless (scripts and CI)"):]
    return re.search(r"```sh\n(.*?)```", section, re.S).group(1)


def fetch_all(port, user, password):
    """Every message of a mailbox over POP3, as poplib gives it back (dot-stuffing undone)."""
    pop = poplib.POP3("127.0.0.1", port, timeout=20)
    try:
        pop.user(user)
        pop.pass_(password)
        count, _ = pop.stat()
        return [b"\r\n".join(pop.retr(number)[1]) + b"\r\n" for number in range(1, count + 1)]
    finally:
        pop.quit()


@unittest.skipUnless(os.path.exists(PROGRAM), "marrowin-server is not built in %s" % BIN)
class HeadlessServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="marrowin_headless_")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def start(self, *options):
        server = Headless(*options, cwd=self.folder)
        self.addCleanup(server.kill)
        return server

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(text)
        return path

    def test_accounts_file_send_fetch_and_sigterm_with_clients_connected(self):
        smtp_port, pop3_port = free_port(), free_port()
        accounts = self.write("accounts.txt", b"ann,one\r\n\"bob\" two\r\nonly-a-name\r\n")
        server = self.start("--smtp-port", str(smtp_port), "--pop3-port=%d" % pop3_port,
                            "--accounts", accounts)
        self.assertEqual(server.wait_ready(), "ready smtp=%d pop3=%d" % (smtp_port, pop3_port))
        # Written before the ready line, but read from its own pipe.
        self.assertTrue(server.err.wait_for(r"accounts\.txt:3: skipped", 10), server.err.text())

        with smtplib.SMTP("127.0.0.1", smtp_port, local_hostname="tester", timeout=20) as client:
            # Authentication is required by default: without it the recipient is refused.
            with self.assertRaises(smtplib.SMTPRecipientsRefused):
                client.sendmail("ann@example.com", ["bob" + LOCAL], MESSAGE)
            client.rset()
            client.login("ann", "one")
            self.assertEqual(client.sendmail("ann@example.com", ["bob" + LOCAL], MESSAGE), {})
        self.assertEqual(fetch_all(pop3_port, "bob", "two"), [MESSAGE])

        # An SMTP client in the middle of its dialogue and a POP3 client holding its maildrop.
        idle_smtp = socket.create_connection(("127.0.0.1", smtp_port), timeout=20)
        self.addCleanup(idle_smtp.close)
        self.assertTrue(idle_smtp.recv(100).startswith(b"220 "))
        holding = poplib.POP3("127.0.0.1", pop3_port, timeout=20)
        self.addCleanup(holding.close)
        holding.user("ann")
        holding.pass_("one")

        self.assertEqual(server.stop(signal.SIGTERM), 0, server.err.text())
        log = server.out.text()
        self.assertRegex(log, r"system: \d\d:\d\d:\d\d +POP3 KestreVane accept port %d ready"
                         % pop3_port)
        self.assertRegex(log, r"system: .* SMTP Server Close")
        self.assertRegex(log, r"system: .* POP3 Server Close")
        self.assertNotIn("smtp: ", log)  # traffic is not printed unless asked for

    def test_a_signal_right_after_ready_stops_it_cleanly(self):
        # The signal may reach any thread, also one the engine started before main ran; several
        # runs give each way a chance.
        for which in (signal.SIGINT, signal.SIGTERM) * 3:
            with self.subTest(signal=which.name):
                server = self.start("--smtp-port", str(free_port()), "--pop3-port", "0",
                                    "--no-ipv6")
                self.assertRegex(server.wait_ready(), r"^ready smtp=\d+ pop3=off$")
                self.assertEqual(server.stop(which), 0, server.err.text())

    def test_a_port_in_use_ends_it_with_status_2_and_the_reason(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            reason = r"SMTP KestreVane accept port %d failed: Address already in use" % port
            for log, stream in ((), "out"), (("--log", "none"), "err"):
                with self.subTest(log=log):
                    server = self.start("--smtp-port", str(port), "--pop3-port",
                                        str(free_port()), "--no-ipv6", *log)
                    self.assertEqual(server.finish(30), 2)
                    printed = server.out.text() if stream == "out" else server.err.text()
                    self.assertRegex(printed, r"(?m)^system: \d\d:\d\d:\d\d +" + reason)
                    self.assertIn("marrowin-server: another program listens on port %d; "
                                  "choose another with --smtp-port N" % port, server.err.text())
                    self.assertNotRegex(server.out.text(), r"(?m)^ready ")

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root to run the program as a user without it")
    def test_a_low_port_tells_a_user_without_root_what_to_do(self):
        with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as limit:
            unprivileged_from = int(limit.read())
        port = next((port for port in range(1000, min(unprivileged_from, 1024)) if port_free(port)),
                    None)
        if port is None:
            self.skipTest("every port below 1024 is open to every user here")
        # A copy of the program that nobody can run wherever the build is.
        folder = public_folder(self)
        program = os.path.join(copy_engine(BIN, folder, "marrowin-server"), "marrowin-server")
        command = AS_NOBODY + [program, "--smtp-port", str(port), "--pop3-port", "0", "--no-ipv6"]
        result = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=30,
                                env=dict(os.environ, HOME=folder, XDG_STATE_HOME=folder))
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("SMTP KestreVane accept port %d failed: Permission denied" % port,
                      result.stdout)
        self.assertEqual(result.stderr.splitlines(), [
            "marrowin-server: ports below 1024 need root or the port capability (sudo setcap "
            "cap_net_bind_service=+ep %s, for an installed program); or choose a port above "
            "1024 with --smtp-port N" % os.path.realpath(program)])

    def test_bad_command_lines_give_one_line_and_the_usage(self):
        cases = (
            (["--bogus"], "marrowin-server: unrecognized option '--bogus'"),
            (["--smtp-port", "smtp"],
             "marrowin-server: invalid port 'smtp' for --smtp-port (a number from 0 to 65535)"),
            (["--account", "nopassword"],
             "marrowin-server: invalid account 'nopassword' for --account (USER:PASSWORD)"),
            (["--accounts", "/nonexistent/accounts.txt"],
             "marrowin-server: cannot read accounts file '/nonexistent/accounts.txt': "
             "No such file or directory"),
        )
        for arguments, first_line in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([PROGRAM, *arguments], capture_output=True, text=True,
                                        timeout=30)
                self.assertEqual(result.returncode, 2)
                lines = result.stderr.splitlines()
                self.assertEqual(lines[0], first_line)
                self.assertEqual(lines[1], "Usage: marrowin-server [OPTION]...")
                self.assertIn("  --account USER:PASSWORD", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_help_and_version(self):
        help_run = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(help_run.returncode, 0)
        self.assertTrue(help_run.stdout.startswith("Usage: marrowin-server [OPTION]...\n"))
        for option in ("--smtp-port", "--pop3-port", "--no-ipv6", "--accounts", "--account",
                       "--no-auth-required", "--no-pop-before-smtp", "--mail-through",
                       "--random-uidl", "--log-body", "--log", "--transcripts", "--version"):
            self.assertRegex(help_run.stdout, r"(?m)^  %s\b" % re.escape(option))
        version = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True,
                                 timeout=30)
        self.assertEqual((version.returncode, version.stdout), (0, "marrowin-server 1.41 "
                                                                   "(engine 1.41)\n"))

    def test_log_smtp_prints_the_dialogue_and_open_relay_takes_mail_without_auth(self):
        smtp_port, pop3_port = free_port(), free_port()
        server = self.start("--smtp-port", str(smtp_port), "--pop3-port", str(pop3_port),
                            "--log", "smtp", "--no-auth-required", "--no-pop-before-smtp",
                            "--account", "carol:three")
        server.wait_ready()
        with smtplib.SMTP("127.0.0.1", smtp_port, local_hostname="tester", timeout=20) as client:
            self.assertEqual(client.sendmail("x@example.com", ["carol" + LOCAL], MESSAGE), {})
        self.assertEqual(fetch_all(pop3_port, "carol", "three"), [MESSAGE])
        self.assertEqual(server.stop(), 0, server.err.text())
        # Without the session's id after the log's name.
        log = [re.sub(r"^smtp: [0-9a-f]{8} ", "smtp: ", line)
               for line in server.out.text().splitlines()]
        for line in ("smtp: S:220 KestreVane Server ready ESMTP", "smtp: C:ehlo tester",
                     "smtp: C:mail FROM:<x@example.com> size=%d" % len(MESSAGE),
                     "smtp: C:rcpt TO:<carol@kestrevane.localhost>",
                     "smtp: S:250 2.0.0 Message accepted for delivery"):
            self.assertIn(line, log)
        self.assertFalse([line for line in log if not line.startswith(("smtp: ", "ready "))],
                         log)
        # Without --log-body the message is not shown.
        self.assertFalse([line for line in log if "first line" in line])

    def test_traffic_lines_name_their_session_and_show_a_clients_control_bytes_escaped(self):
        port = free_port()
        server = self.start("--smtp-port", str(port), "--pop3-port", "0", "--no-ipv6",
                            "--log", "all")
        server.wait_ready()
        # A bare CR that would start a forged SYSTEM line, cursor moves, a NUL, and a backslash
        # escape typed in plain text.
        hostile = b"NOOP \x1b[2J\x1b[H\rsystem: 10:00:00   SMTP forged\x00\\x1b\xc2\x9b\r\n"
        # A NUL cannot pass through a text window: it comes as U+2400, the symbol for NUL.
        shown = r"C:NOOP \x1b[2J\x1b[H\rsystem: 10:00:00   SMTP forged" "\u2400" r"\\x1b\xc2\x9b"
        clients = []
        for number in range(2):
            client = socket.create_connection(("127.0.0.1", port), timeout=20)
            self.addCleanup(client.close)
            replies = client.makefile("rb")
            self.addCleanup(replies.close)
            self.assertTrue(replies.readline().startswith(b"220 "))
            clients.append((client, replies))

        def say(number, line):
            client, replies = clients[number]
            client.sendall(line)
            while not re.match(rb"\d{3} ", replies.readline()):
                pass

        say(0, b"EHLO first\r\n")
        say(1, b"EHLO second\r\n")
        say(0, hostile)
        for number in range(2):
            say(number, b"QUIT\r\n")
        server.out.wait_for(r"SMTP Session [0-9a-f]{8} close", 30)
        self.assertEqual(server.stop(), 0, server.err.text())

        output = server.out.text()
        for raw in ("\x1b", "\r", "\x00", "\x9b"):
            self.assertNotIn(raw, output)
        self.assertNotRegex(output, r"(?m)^system: 10:00:00 +SMTP forged")
        started = re.findall(r"(?m)^system: .* SMTP Session ([0-9a-f]{8}) start$", output)
        lines_of = {}
        for session, line in re.findall(r"(?m)^smtp: ([0-9a-f]{8}) (.*)$", output):
            lines_of.setdefault(session, []).append(line)
        self.assertEqual(sorted(lines_of), sorted(started))
        first, second = (next(session for session, lines in lines_of.items() if name in lines)
                         for name in ("C:EHLO first", "C:EHLO second"))
        self.assertNotEqual(first, second)
        self.assertIn(shown, lines_of[first])
        self.assertNotIn("C:EHLO first", lines_of[second])

    def test_transcripts_take_the_traffic_that_is_not_printed(self):
        """With --transcripts an unprinted session writes its transcript file; without, nothing."""
        def run(*options):
            port = free_port()
            token = "tester%d" % port  # names this run's session in whatever it writes
            server = self.start("--smtp-port", str(port), "--pop3-port", "0", "--log", "none",
                                *options)
            server.wait_ready()
            with smtplib.SMTP("127.0.0.1", port, local_hostname=token, timeout=20) as client:
                client.ehlo()
            self.assertEqual(server.stop(), 0, server.err.text())
            return token

        def files_naming(token):
            found = []
            for folder in (os.path.join(BIN, "log"),
                           os.path.join(STATE, "marrowin")):
                for root, _, names in os.walk(folder):
                    for name in names:
                        with open(os.path.join(root, name), "rb") as transcript:
                            if token.encode() in transcript.read():
                                found.append(name)
            return found

        written = run("--transcripts")
        self.assertRegex(" ".join(files_naming(written)), r"^\d{15}_SMTP\.txt$")
        self.assertEqual(files_naming(run()), [])

    @unittest.skipUnless(shutil.which("curl") and shutil.which("bash"), "needs curl and bash")
    def test_readme_example_job_runs_as_written(self):
        # The job runs from the top of a clone, where the program is build/bin/marrowin-server.
        os.makedirs(os.path.join(self.folder, "build"))
        os.symlink(BIN, os.path.join(self.folder, "build", "bin"))
        # As on a CI machine: no sanitizer runtime preloaded into curl and the shell (curl hangs
        # under it); a sanitized server carries its own.
        environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
        environment.update(SMTP_PORT=str(free_port()), POP3_PORT=str(free_port()))
        # A group of its own, so that a job that hangs takes its server with it.
        job = subprocess.Popen(["bash", "-c", readme_job()], cwd=self.folder, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)
        try:
            output, _ = job.communicate(timeout=120)
        finally:
            try:
                os.killpg(job.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            job.wait()
        self.assertEqual(job.returncode, 0, output)
        self.assertIn("Hello Bob", output)
        self.assertRegex(output,
                         r"(?m)^smtp: [0-9a-f]{8} S:250 2.0.0 Message accepted for delivery$")
        self.assertRegex(output, r"(?m)^system: .* SMTP Server Close$")


if __name__ == "__main__":
    unittest.main()
