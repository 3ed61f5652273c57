# labels: e2e
"""marrowin-server, the console program for scripts and CI, run as a script would run it: options,
the ready line, real clients, the exit statuses, and shutdown by signal with clients connected."""
import base64
import hashlib
import os
import poplib
import re
import shutil
import signal
import smtplib
import socket
import ssl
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


MESSAGE_TLS = (b"From: ann@example.com\r\nTo: bob@kestrevane.localhost\r\nSubject: over tls\r\n"
               b"\r\n..two dots\r\n\r\nlast line \xc3\xa9\r\n")
MUST_STARTTLS = (530, b"5.7.0 Must issue a STARTTLS command first")
STLS_FIRST = b"-ERR [AUTH] TLS required: use STLS first"
TLS_OPTIONS_NEEDED = ("needs TLS on a server that runs (--tls starttls or required, "
                      "--smtps-port or --pop3s-port)")


def fingerprint_of(pem_file):
    """The SHA-256 fingerprint of a PEM file's first certificate, as "AB:CD:..."."""
    with open(pem_file) as file:
        digest = hashlib.sha256(ssl.PEM_cert_to_DER_cert(file.read())).hexdigest().upper()
    return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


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

    def start(self, *options, data=None):
        """A run whose XDG data folder (where TLS keeps its certificate) is this test's own."""
        server = Headless(*options, cwd=self.folder, env={"XDG_DATA_HOME": data or self.data})
        self.addCleanup(server.kill)
        return server

    @property
    def data(self):
        return os.path.join(self.folder, "data")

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
        # Without a TLS option nothing of TLS: no certificate line, no certificate made.
        self.assertNotIn("TLS", log)
        self.assertNotIn("tls", log)
        self.assertFalse(os.path.exists(os.path.join(self.data, "marrowin")))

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

    def test_bad_tls_command_lines_give_one_line_and_the_usage(self):
        cases = (
            (["--tls", "yes"],
             "marrowin-server: invalid TLS mode 'yes' for --tls (off, starttls or required)"),
            (["--tls", "starttls", "--tls-cert", "cert.pem"],
             "marrowin-server: --tls-cert needs --tls-key (the certificate's key)"),
            (["--smtps-port", "4650", "--tls-key=key.pem"],
             "marrowin-server: --tls-key needs --tls-cert (the key's certificate)"),
            (["--smtps-port", "465s"],
             "marrowin-server: invalid port '465s' for --smtps-port (a number from 0 to 65535)"),
            (["--pop3s-port=99999"],
             "marrowin-server: invalid port '99999' for --pop3s-port (a number from 0 to 65535)"),
            (["--smtp-port", "0", "--smtps-port", "4650"],
             "marrowin-server: --smtps-port needs its server on (--smtp-port is 0)"),
            (["--smtp-port", "2525", "--pop3s-port", "2525"],
             "marrowin-server: port 2525 is given to both --smtp-port and --pop3s-port"),
            (["--tls-export", os.path.join(self.folder, "never.pem")],
             "marrowin-server: --tls-export " + TLS_OPTIONS_NEEDED),
            (["--tls", "off", "--tls-cert", "cert.pem", "--tls-key", "key.pem"],
             "marrowin-server: --tls-cert " + TLS_OPTIONS_NEEDED),
        )
        for arguments, first_line in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([PROGRAM, *arguments], capture_output=True, text=True,
                                        timeout=30, env=dict(os.environ, XDG_DATA_HOME=self.data))
                self.assertEqual(result.returncode, 2, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(lines[0], first_line)
                self.assertEqual(lines[1], "Usage: marrowin-server [OPTION]...")
                self.assertIn("  --tls-export FILE", result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "never.pem")))
        self.assertFalse(os.path.exists(self.data))

    def test_starttls_smtps_pop3s_and_the_exported_certificate(self):
        smtp_port, pop3_port, smtps_port, pop3s_port = (free_port() for _ in range(4))
        exported = os.path.join(self.folder, "marrowin.pem")
        server = self.start("--smtp-port", str(smtp_port), "--pop3-port", str(pop3_port),
                            "--tls", "starttls", "--smtps-port", str(smtps_port),
                            "--pop3s-port=%d" % pop3s_port, "--tls-export", exported,
                            "--account", "ann:one", "--account", "bob:two")
        self.assertEqual(server.wait_ready(), "ready smtp=%d pop3=%d smtps=%d pop3s=%d"
                         % (smtp_port, pop3_port, smtps_port, pop3s_port))
        lines = server.out.text().splitlines()
        # The exported file is the certificate made and kept in the data folder, and the
        # fingerprint line, once and right before "ready", is its SHA-256.
        with open(exported) as file, open(os.path.join(self.data, "marrowin", "tls",
                                                       "cert.pem")) as kept:
            self.assertEqual(file.read(), kept.read())
        fingerprint = fingerprint_of(exported)
        self.assertRegex(fingerprint, r"^([0-9A-F]{2}:){31}[0-9A-F]{2}$")
        self.assertEqual([line for line in lines if "tls certificate" in line],
                         ["tls certificate SHA-256 " + fingerprint])
        self.assertEqual(lines[-2:], ["tls certificate SHA-256 " + fingerprint, lines[-1]])
        # Every listener's SYSTEM line came before it.
        before = "\n".join(lines[:-2])
        for name, port in (("SMTP", smtps_port), ("POP3", pop3s_port)):
            self.assertRegex(before,
                             r"system: .* %s KestreVane TLS accept port %d ready" % (name, port))
            self.assertRegex(before, r"system: .* %s TLS offered: certificate .*, SHA-256 %s"
                             % (name, fingerprint))
        for name, port in (("SMTP", smtp_port), ("POP3", pop3_port)):
            self.assertRegex(before,
                             r"system: .* %s KestreVane accept port %d ready" % (name, port))

        trusting = ssl.create_default_context(cafile=exported)
        # In over STARTTLS on the SMTP port...
        with smtplib.SMTP("127.0.0.1", smtp_port, local_hostname="tester", timeout=20) as client:
            client.ehlo()
            self.assertTrue(client.has_extn("starttls"))
            self.assertEqual(client.starttls(context=trusting)[0], 220)
            client.ehlo()
            self.assertFalse(client.has_extn("starttls"))
            client.login("ann", "one")
            self.assertEqual(client.sendmail("ann@example.com", ["bob" + LOCAL], MESSAGE), {})
        # ... and over SMTPS.
        with smtplib.SMTP_SSL("127.0.0.1", smtps_port, local_hostname="tester", timeout=20,
                              context=trusting) as client:
            client.login("ann", "one")
            self.assertEqual(client.sendmail("ann@example.com", ["bob" + LOCAL], MESSAGE_TLS),
                             {})
        # Out over POP3S, byte for byte.
        pop = poplib.POP3_SSL("127.0.0.1", pop3s_port, timeout=20, context=trusting)
        try:
            pop.user("bob")
            pop.pass_("two")
            count, _ = pop.stat()
            fetched = [b"\r\n".join(pop.retr(number)[1]) + b"\r\n"
                       for number in range(1, count + 1)]
        finally:
            pop.quit()
        self.assertEqual(fetched, [MESSAGE, MESSAGE_TLS])
        # STLS is offered on the POP3 port.
        pop = poplib.POP3("127.0.0.1", pop3_port, timeout=20)
        try:
            self.assertIn("STLS", pop.capa())
            pop.stls(context=trusting)
            pop.user("bob")
            pop.pass_("two")
            self.assertEqual(pop.stat()[0], 2)
        finally:
            pop.quit()
        # A client that trusts only the system's authorities refuses the certificate.
        with self.assertRaises(ssl.SSLCertVerificationError):
            smtplib.SMTP_SSL("127.0.0.1", smtps_port, timeout=20,
                             context=ssl.create_default_context())
        self.assertEqual(server.stop(), 0, server.err.text())
        self.assertEqual(server.err.text(), "")

    def test_tls_required_refuses_auth_and_mail_before_starttls(self):
        smtp_port, pop3_port = free_port(), free_port()
        server = self.start("--smtp-port", str(smtp_port), "--pop3-port", str(pop3_port),
                            "--tls", "required", "--account", "bob:two", "--log", "none")
        self.assertEqual(server.wait_ready(), "ready smtp=%d pop3=%d" % (smtp_port, pop3_port))
        certificate = os.path.join(self.data, "marrowin", "tls", "cert.pem")
        # With --log none the program's own two lines are all it prints.
        self.assertEqual(server.out.text().splitlines(),
                         ["tls certificate SHA-256 " + fingerprint_of(certificate),
                          "ready smtp=%d pop3=%d" % (smtp_port, pop3_port)])
        trusting = ssl.create_default_context(cafile=certificate)
        plain_auth = "PLAIN " + base64.b64encode(b"\0bob\0two").decode()
        with smtplib.SMTP("127.0.0.1", smtp_port, local_hostname="tester", timeout=20) as client:
            client.ehlo()
            self.assertTrue(client.has_extn("starttls"))
            self.assertEqual(client.docmd("AUTH", plain_auth), MUST_STARTTLS)
            self.assertEqual(client.docmd("MAIL", "FROM:<bob@example.com>"), MUST_STARTTLS)
            self.assertEqual(client.starttls(context=trusting)[0], 220)
            client.ehlo()
            self.assertEqual(client.docmd("AUTH", plain_auth)[0], 235)
            self.assertEqual(client.sendmail("bob@example.com", ["bob" + LOCAL], MESSAGE), {})
        pop = poplib.POP3("127.0.0.1", pop3_port, timeout=20)
        try:
            with self.assertRaises(poplib.error_proto) as refused:
                pop.user("bob")
            self.assertEqual(refused.exception.args[0], STLS_FIRST)
            pop.stls(context=trusting)
            pop.user("bob")
            pop.pass_("two")
            self.assertEqual(b"\r\n".join(pop.retr(1)[1]) + b"\r\n", MESSAGE)
        finally:
            pop.quit()
        self.assertEqual(server.stop(), 0, server.err.text())

    def make_pair(self, name):
        """A certificate and key that the program makes for itself in a data folder of its own."""
        data = os.path.join(self.folder, name)
        server = self.start("--smtp-port", str(free_port()), "--pop3-port", "0", "--no-ipv6",
                            "--tls", "starttls", "--log", "none", data=data)
        server.wait_ready()
        self.assertEqual(server.stop(), 0, server.err.text())
        folder = os.path.join(data, "marrowin", "tls")
        return os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")

    def test_an_unusable_certificate_or_key_ends_it_with_status_2_and_the_reason(self):
        first_cert, first_key = self.make_pair("first")
        second_cert, second_key = self.make_pair("second")
        self.assertNotEqual(fingerprint_of(first_cert), fingerprint_of(second_cert))
        # A pair that works, to show the cases below fail for their files alone.
        port = free_port()
        server = self.start("--smtp-port", str(port), "--pop3-port", "0", "--tls", "required",
                            "--tls-cert", second_cert, "--tls-key", second_key)
        self.assertEqual(server.wait_ready(), "ready smtp=%d pop3=off" % port)
        self.assertIn("tls certificate SHA-256 " + fingerprint_of(second_cert),
                      server.out.text().splitlines())
        self.assertEqual(server.stop(), 0, server.err.text())

        missing = os.path.join(self.folder, "missing.pem")
        unreadable = self.write("garbage.pem", b"not a key\n")
        cases = (
            ("mismatched",
             ["--tls", "required", "--tls-cert", first_cert, "--tls-key", second_key],
             "%s: the key does not belong to the certificate in %s" % (second_key, first_cert)),
            ("missing", ["--tls", "off", "--smtps-port", str(free_port()), "--tls-cert", missing,
                         "--tls-key", first_key],
             "%s: No such file or directory" % missing),
            ("unreadable",
             ["--tls", "starttls", "--tls-cert", first_cert, "--tls-key", unreadable],
             unreadable + ": "),
        )
        for name, arguments, reason in cases:
            for log in ((), ("--log", "none")):
                with self.subTest(case=name, log=log):
                    port = free_port()
                    server = self.start("--smtp-port", str(port), "--pop3-port", "0",
                                        "--no-ipv6", *arguments, *log)
                    self.assertEqual(server.finish(30), 2)
                    system = (r"(?m)^system: \d\d:\d\d:\d\d +SMTP KestreVane accept port %d "
                              r"failed: TLS: %s" % (port, re.escape(reason)))
                    self.assertRegex(server.err.text() if log else server.out.text(), system)
                    self.assertIn("marrowin-server: cannot use the TLS pair of --tls-cert and "
                                  "--tls-key: " + reason, server.err.text())
                    self.assertNotRegex(server.out.text(), r"(?m)^(ready|tls certificate) ")
                    # Never a plain server instead.
                    self.assertNotRegex(server.out.text(), r"accept port %d ready" % port)

    def test_a_failed_export_ends_it_with_status_2_and_the_reason(self):
        exported = os.path.join(self.folder, "no", "such", "folder.pem")
        server = self.start("--smtp-port", str(free_port()), "--pop3-port", "0", "--no-ipv6",
                            "--tls", "starttls", "--tls-export", exported)
        self.assertEqual(server.finish(30), 2)
        self.assertEqual(server.err.text(), "marrowin-server: cannot export the TLS certificate: "
                         "%s: No such file or directory" % exported)
        self.assertNotRegex(server.out.text(), r"(?m)^(ready|tls certificate) ")
        self.assertRegex(server.out.text(), r"(?m)^system: .* SMTP Server Close$")

    def test_help_and_version(self):
        help_run = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(help_run.returncode, 0)
        self.assertTrue(help_run.stdout.startswith("Usage: marrowin-server [OPTION]...\n"))
        for option in ("--smtp-port", "--pop3-port", "--no-ipv6", "--accounts", "--account",
                       "--no-auth-required", "--no-pop-before-smtp", "--mail-through",
                       "--random-uidl", "--log-body", "--log", "--transcripts", "--tls",
                       "--smtps-port", "--pop3s-port", "--tls-cert", "--tls-key", "--tls-export",
                       "--version"):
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
