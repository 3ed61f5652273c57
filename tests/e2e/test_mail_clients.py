# labels: e2e
"""The client matrix: the command-line mail clients people test with, each run as a user runs it
against the shipped library, one row per client and method.

Every row sends or fetches real mail and compares it with what went in, allowing only the changes
the client itself documents (LF line ends, a Received header, its own headers on a message it
composes). Sending rows send a batch back to back; fetching rows fetch twice back to back, which
is what a mail checker does. A row whose client is missing fails and names the Debian package;
scripts/deps installs them all.

The second matrix runs the clients over TLS, with STARTTLS (STLS) and on the implicit-TLS ports,
against servers that require TLS: a client that stayed in the clear would be refused its login, so
every row that passes sent its password and its mail under TLS. Each row trusts the certificate
the engine exports, and only that; one row shows that a client which does not trust it refuses
the server and sends nothing.

The server paces itself (half a second before each command), so the rows run side by side in
threads; the few that turn an engine-wide switch run alone afterwards. The plain rows run once
more with pacing off, as a CI job would run them.
"""
import getpass
import glob
import os
import poplib
import re
import shutil
import smtplib
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import unittest
from concurrent.futures import ThreadPoolExecutor

from marrowin import (PACING_DESIGN, PACING_OFF, POP3, POP3_RANDOM_UIDL, POP3_TLS_PORT, SMTP,
                      SMTP_AUTH_REQUIRED, SMTP_POP_BEFORE_SMTP, SMTP_TLS_PORT, SYSTEM,
                      SYSTEM_PACING, TLS_OFF, TLS_REQUIRED, Servers, engine,
                      export_tls_certificate, free_port, generated_certificate, private_config,
                      set_switch, set_tls_mode)
from smtp_support import LOCAL, count, delete_account, message, set_account

CLIENT_TIMEOUT = 180  # seconds; a paced dialogue on a busy machine is slow, never stuck
PACKAGES = {"curl": "curl", "swaks": "swaks", "msmtp": "msmtp", "mpop": "mpop",
            "fetchmail": "fetchmail", "getmail": "getmail6", "s-nail": "s-nail"}
STARTTLS, IMPLICIT = "STARTTLS", "implicit"  # how a TLS row's client starts TLS
ALONE = object()  # the last argument of a table entry whose row turns an engine-wide switch

# Clients are programs of their own: a sanitizer runtime preloaded for the engine is not theirs.
CLIENT_ENV = {key: value for key, value in os.environ.items()
              if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS")}


def logical_message(row, number):
    """A message as its author means it (CR LF lines, no dot-stuffing): a leading dot, a line of
    two dots, an empty body line, trailing spaces and 8-bit text, all of which must survive."""
    return ("From: Sender <sender@example.com>\r\n"
            "To: %s%s\r\n"
            "Subject: %s message %d\r\n"
            "Date: Sun, 13 Dec 2026 04:00:0%d +0000\r\n"
            "Message-ID: <%s.%d@example.com>\r\n"
            "\r\n"
            "Hello from %s.\r\n"
            ".a line with a leading dot\r\n"
            "..two dots\r\n"
            "\r\n"
            "trailing spaces   \r\n"
            "Gr\u00fc\u00dfe\r\n" % (row, LOCAL, row, number, number, row, number, row)
            ).encode("utf-8")


def stuffed(text):
    """text as it travels after DATA and as the server keeps it: dots doubled, end line added."""
    lines = text.split(b"\r\n")
    return b"\r\n".join(b"." + line if line.startswith(b".") else line for line in lines) + b".\r\n"


def lf(text):
    return text.replace(b"\r\n", b"\n")


def without_added_headers(text, names):
    """text with the header fields a client documents adding removed from its top; each of them
    must be there."""
    lines = lf(text).split(b"\n")
    found = set()
    while lines and lines[0].split(b":", 1)[0].lower() in names:
        found.add(lines.pop(0).split(b":", 1)[0].lower())
        while lines and lines[0][:1] in (b" ", b"\t"):
            lines.pop(0)
    missing = set(names) - found
    if missing:
        raise AssertionError("expected added headers %s in %r" % (sorted(missing), text[:300]))
    return b"\n".join(lines)


def stored(name):
    return [message(name, index) for index in range(count(name))]


class Row:
    """One line of the matrix: a client, the way it is set up, and what it must do."""

    def __init__(self, prefix, number, name, program, run, alone=False):
        self.name, self.program, self.run, self.alone = name, program, run, alone
        self.account = "%s%02d_%s" % (prefix, number,
                                      re.sub(r"[^A-Za-z0-9]+", "_", name).strip("_"))
        self.password = "Pw-" + self.account[3:]
        self.result, self.seconds, self.detail = "not run", 0.0, ""


class MatrixCase(unittest.TestCase):
    """What both matrices share: running a client as its user would, seeding a mailbox, comparing
    what arrived, and running the rows. A subclass starts the servers and names its rows."""

    ACCOUNT_PREFIX = "mx"

    # ---- helpers shared by the rows -------------------------------------------------------

    def scratch(self, row):
        folder = tempfile.mkdtemp(prefix="marrowin-%s-" % row.account)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    config = staticmethod(private_config)

    def client(self, row, arguments, home, stdin=b"", extra_env=None):
        """Runs the client; its exit status must be 0. Returns its output."""
        environment = dict(CLIENT_ENV, HOME=home, **(extra_env or {}))
        result = subprocess.run(arguments, input=stdin, capture_output=True, env=environment,
                                timeout=CLIENT_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError("%s exited with %d\nstdout: %s\nstderr: %s" % (
                " ".join(arguments[:1]), result.returncode,
                result.stdout.decode(errors="replace")[-1500:],
                result.stderr.decode(errors="replace")[-1500:]))
        return result.stdout

    def seeding_connection(self):
        return smtplib.SMTP("127.0.0.1", self.smtp_port, local_hostname="seeder",
                            timeout=CLIENT_TIMEOUT)

    def seed(self, row, messages=3):
        """Puts a queued batch into the row's mailbox: smtplib sends it on one connection,
        authenticated with LOGIN and an initial response. Returns the logical messages."""
        texts = [logical_message(row.account, n) for n in range(1, messages + 1)]
        with self.seeding_connection() as smtp:
            smtp.ehlo()
            smtp.user, smtp.password = row.account, row.password
            smtp.auth("LOGIN", smtp.auth_login)
            for text in texts:
                smtp.sendmail("sender@example.com", [row.account + LOCAL], text)
        self.assert_stored(row, [stuffed(text) for text in texts])
        return texts

    def assert_stored(self, row, expected):
        have = stored(row.account)
        if have != expected:
            raise AssertionError("mailbox of %s holds\n%r\nexpected\n%r" % (
                row.account, have, expected))

    def assert_fetched(self, row, fetched, texts, added=()):
        """fetched (files' contents, any order) against the logical texts, with LF line ends and
        the client's own headers taken off."""
        got = sorted(without_added_headers(text, added) for text in fetched)
        want = sorted(lf(text) for text in texts)
        if got != want:
            raise AssertionError("%s fetched\n%r\nexpected\n%r" % (row.name, got, want))

    @staticmethod
    def folder_texts(pattern):
        texts = []
        for path in sorted(glob.glob(pattern)):
            with open(path, "rb") as source:
                texts.append(source.read())
        return texts

    # ---- sending, one client each -----------------------------------------------------------

    def send_twice(self, row, send_one):
        """Sends two messages, one client run each, straight after one another."""
        texts = [logical_message(row.account, n) for n in (1, 2)]
        for text in texts:
            send_one(lf(text))
        return texts

    def curl_send(self, row, home, url, mechanism, options=()):
        def send(text):
            path = os.path.join(home, "upload.eml")
            with open(path, "wb") as out:
                out.write(text)
            # --crlf: curl sends a file as it is, and a mail file written on Unix has LF ends.
            self.client(row, ["curl", "--silent", "--show-error", "--crlf",
                              "--max-time", str(CLIENT_TIMEOUT), url] + list(options) + [
                              "--user", "%s:%s" % (row.account, row.password),
                              "--login-options", "AUTH=" + mechanism,
                              "--mail-from", "sender@example.com",
                              "--mail-rcpt", row.account + LOCAL, "--upload-file", path], home)

        texts = self.send_twice(row, send)
        self.assert_stored(row, [stuffed(text) for text in texts])

    def swaks_send(self, row, home, port, mechanism, options=()):
        def send(text):
            path = os.path.join(home, "data.eml")
            with open(path, "wb") as out:
                out.write(text)
            self.client(row, ["swaks", "--silent", "1", "--server", "127.0.0.1:%d" % port] +
                        list(options) + [
                        "--helo", "tester", "--from", "sender@example.com",
                        "--to", row.account + LOCAL, "--auth", mechanism,
                        "--auth-user", row.account, "--auth-password", row.password,
                        "--data", "@" + path], home)

        texts = self.send_twice(row, send)
        # swaks ends the data with CR LF "." CR LF after the text's own last line end, so the
        # message gains one empty line at its end.
        self.assert_stored(row, [stuffed(text + b"\r\n") for text in texts])

    def msmtp_config(self, home, row, port, method, tls_lines, password=None):
        return self.config(home, "msmtprc", (
            "defaults\n%saccount matrix\nhost 127.0.0.1\nport %d\n"
            "from sender@example.com\nauth %s\nuser %s\npassword %s\n")
            % (tls_lines, port, method, row.account, password or row.password))

    def msmtp_send(self, row, home, config):
        texts = self.send_twice(row, lambda text: self.client(
            row, ["msmtp", "-C", config, "-a", "matrix", row.account + LOCAL], home, stdin=text))
        self.assert_stored(row, [stuffed(text) for text in texts])

    def s_nail_send(self, row, home, mta, mechanism, options=()):
        bodies = [b"Hello from s-nail %d.\n.a line with a leading dot\n\nGr\xc3\xbc\xc3\x9fe\n" % n
                  for n in (1, 2)]
        for n, body in enumerate(bodies, 1):
            # DEAD: a message s-nail could not send is kept in the row's folder, not the user's.
            self.client(row, ["s-nail", "-:/", "-#", "-S", "v15-compat", "-S", "mta=" + mta,
                              "-S", "DEAD=" + os.path.join(home, "dead.letter")] +
                        list(options) + [
                              "-S", "smtp-auth=" + mechanism, "-S", "from=sender@example.com",
                              "-S", "sendwait", "-S", "ttycharset=utf-8",
                              "-S", "mime-encoding=8bit", "-s", "s-nail message %d" % n,
                              row.account + LOCAL],
                        home, stdin=body)
        # s-nail composes the message: its own header block (Date, From, To, Subject,
        # Message-ID, User-Agent, MIME headers for 8-bit text), then the body as typed.
        have = stored(row.account)
        if len(have) != 2:
            raise AssertionError("s-nail stored %d messages: %r" % (len(have), have))
        for n, (text, body) in enumerate(zip(have, bodies), 1):
            head, _, sent_body = text.partition(b"\r\n\r\n")
            if b"\r\nSubject: s-nail message %d\r\n" % n not in b"\r\n" + head + b"\r\n":
                raise AssertionError("no subject in %r" % head)
            want = stuffed(body.replace(b"\n", b"\r\n"))
            if sent_body != want:
                raise AssertionError("s-nail body %r, expected %r" % (sent_body, want))

    def smtplib_batch(self, row, connect):
        # Three messages on one connection, as a mail program sends its outbox.
        texts = [logical_message(row.account, n) for n in (1, 2, 3)]
        with connect() as smtp:
            smtp.login(row.account, row.password)  # smtplib prefers CRAM-MD5
            for text in texts:
                refused = smtp.sendmail("sender@example.com", [row.account + LOCAL], text)
                if refused:
                    raise AssertionError("refused: %r" % refused)
        self.assert_stored(row, [stuffed(text) for text in texts])

    # ---- fetching, one client each ----------------------------------------------------------

    def poplib_fetch(self, row, connect):
        texts = self.seed(row)
        for attempt in (1, 2):  # the second login comes straight after the first QUIT
            pop = connect()
            try:
                capabilities = pop.capa()
                if set(capabilities) != {"USER", "TOP", "UIDL", "IMPLEMENTATION"}:
                    raise AssertionError("CAPA gave %r" % capabilities)
                pop.user(row.account)
                pop.pass_(row.password)
                fetched = [b"\r\n".join(pop.retr(n)[1]) + b"\r\n" for n in (1, 2, 3)]
            finally:
                pop.quit()
            if fetched != texts:
                raise AssertionError("fetch %d: %r" % (attempt, fetched))

    def curl_fetch(self, row, home, base_url, options=()):
        texts = self.seed(row)
        fetched = []
        # One run per message, each straight after the one before.
        for n in (1, 2, 3):
            fetched.append(self.client(row, [
                "curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
                "--user", "%s:%s" % (row.account, row.password)] + list(options) + [
                "%s/%d" % (base_url, n)], home))
        # curl undoes the dot-stuffing and leaves out the end line.
        if fetched != texts:
            raise AssertionError("curl fetched %r" % fetched)

    def mpop_setup(self, row, home, port, method, tls_lines):
        maildir = os.path.join(home, "Maildir")
        for part in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, part))
        # keep on: mail stays on the server, and UIDL tells mpop what it has already fetched.
        config = self.config(home, "mpoprc", (
            "defaults\n%saccount matrix\nhost 127.0.0.1\nport %d\nuser %s\npassword %s\n"
            "auth %s\nkeep on\nonly_new on\ndelivery maildir %s\nuidls_file %s\n")
            % (tls_lines, port, row.account, row.password, method, maildir,
               os.path.join(home, "uidls")))
        return maildir, config

    def mpop_run(self, row, home, config):
        self.client(row, ["mpop", "--quiet", "-C", config, "matrix"], home)

    def mpop_fetch(self, row, home, maildir, config):
        texts = self.seed(row)
        self.mpop_run(row, home, config)
        self.mpop_run(row, home, config)  # back to back: nothing new
        fetched = self.folder_texts(os.path.join(maildir, "new", "*"))
        # mpop writes LF line ends and adds a Received header.
        self.assert_fetched(row, fetched, texts, added=(b"received",))
        return texts

    def fetchmail_fetch(self, row, home, host, port, protocol, options):
        texts = self.seed(row)
        inbox = os.path.join(home, "inbox")
        os.makedirs(inbox)
        # The MDA writes one file per message.
        rc = self.config(home, "fetchmailrc", (
            "set no syslog\n"
            "poll %s with proto %s port %d\n"
            "  user \"%s\" there with password \"%s\" is \"%s\" here\n"
            "  options norewrite %s\n"
            "  mda \"cat > $(mktemp %s/m.XXXXXX)\"\n")
            % (host, protocol, port, row.account, row.password, getpass.getuser(), options,
               inbox))
        extra = {"FETCHMAILHOME": home}
        for attempt in (1, 2):
            # The second poll straight after the first: fetchmail deletes what it fetched, the
            # server keeps it (DELE marks a private copy only), so it fetches all three again.
            # Its own pid file: run as root, fetchmail would share one in /var/run with the other
            # fetchmail rows.
            self.client(row, ["fetchmail", "-f", rc, "--nosyslog",
                              "--pidfile", os.path.join(home, "fetchmail.pid")],
                        home, extra_env=extra)
        fetched = self.folder_texts(os.path.join(inbox, "m.*"))
        # fetchmail hands the MDA LF line ends and adds a Received header.
        self.assert_fetched(row, fetched, texts + texts, added=(b"received",))

    def getmail_fetch(self, row, home, retriever_lines):
        texts = self.seed(row)
        inbox = os.path.join(home, "inbox")
        os.makedirs(inbox)
        rc = self.config(home, "getmailrc", (
            "[retriever]\n%susername = %s\npassword = %s\n"
            "[destination]\ntype = MDA_external\npath = /bin/sh\n"
            "arguments = (\"-c\", \"cat > $(mktemp %s/m.XXXXXX)\")\n"
            "allow_root_commands = true\n"
            "[options]\nread_all = true\ndelete = false\nverbose = 0\n")
            % (retriever_lines, row.account, row.password, inbox))
        for attempt in (1, 2):
            self.client(row, ["getmail", "--rcfile", rc, "--getmaildir", home], home)
        fetched = self.folder_texts(os.path.join(inbox, "m.*"))
        # getmail writes LF line ends and adds Return-Path, Delivered-To and Received.
        self.assert_fetched(row, fetched, texts + texts,
                            added=(b"return-path", b"delivered-to", b"received"))

    # ---- running a matrix -------------------------------------------------------------------

    def rows(self):
        raise NotImplementedError

    def table(self, entries):
        """Rows from (name, program, run, *arguments) entries; an entry whose last argument is
        ALONE makes a row that runs on its own."""
        rows = []
        for number, (name, program, run, *arguments) in enumerate(entries, 1):
            alone = bool(arguments) and arguments[-1] is ALONE
            arguments = arguments[:-1] if alone else arguments
            rows.append(Row(self.ACCOUNT_PREFIX, number, name, program,
                            lambda r, run=run, arguments=arguments: run(r, *arguments), alone))
        return rows

    def run_row(self, row):
        started = time.monotonic()
        try:
            if row.program and not shutil.which(row.program):
                raise AssertionError("%s is not installed: apt-get install %s (scripts/deps "
                                     "installs it)" % (row.program, PACKAGES[row.program]))
            set_account(row.account, row.password)
            row.run(row)
            row.result = "pass"
        except Exception as failure:  # every failure is the row's, reported below
            row.result = "FAIL"
            row.detail = "".join(traceback.format_exception_only(type(failure), failure)).strip()
            if not isinstance(failure, AssertionError):
                row.detail += "\n" + traceback.format_exc()
        finally:
            row.seconds = time.monotonic() - started
            delete_account(row.account)

    def run_matrix(self, title):
        rows = self.rows()
        started = time.monotonic()
        together = [row for row in rows if not row.alone]
        with ThreadPoolExecutor(max_workers=len(together)) as pool:
            list(pool.map(self.run_row, together))
        # Rows that turn an engine-wide switch run on their own.
        for row in rows:
            if row.alone:
                self.run_row(row)
        self.report(title, rows, time.monotonic() - started)
        for row in rows:
            with self.subTest(row=row.name):
                self.assertEqual(row.result, "pass", row.detail)

    @staticmethod
    def report(title, rows, seconds):
        out = ["", "%s: %d rows in %.0f s" % (title, len(rows), seconds)]
        for row in rows:
            out.append("  %-26s %-5s %5.1f s" % (row.name, row.result, row.seconds))
            if row.detail:
                out.extend("      " + line for line in row.detail.splitlines()[:12])
        print("\n".join(out), file=sys.stderr, flush=True)


class MailClientMatrixTest(MatrixCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = Servers()
        cls.smtp_port = cls.servers.start(SMTP)
        cls.pop3_port = cls.servers.start(POP3)
        set_switch(SMTP, SMTP_AUTH_REQUIRED, True)

    @classmethod
    def tearDownClass(cls):
        for setting in (SMTP_AUTH_REQUIRED, SMTP_POP_BEFORE_SMTP):
            set_switch(SMTP, setting, False)
        set_switch(POP3, POP3_RANDOM_UIDL, False)
        cls.servers.close()

    # ---- sending rows -----------------------------------------------------------------------

    def row_curl_smtp(self, row, mechanism):
        self.curl_send(row, self.scratch(row), "smtp://127.0.0.1:%d/tester" % self.smtp_port,
                       mechanism)

    def row_swaks(self, row, mechanism):
        self.swaks_send(row, self.scratch(row), self.smtp_port, mechanism)

    def row_msmtp(self, row, method):
        home = self.scratch(row)
        # The method is named: msmtp refuses to pick one by itself without TLS.
        self.msmtp_send(row, home, self.msmtp_config(home, row, self.smtp_port, method,
                                                     "tls off\n"))

    def row_msmtp_wrong_password(self, row, method):
        """The stored password with more after it is a wrong password, and the client hears so."""
        home = self.scratch(row)
        config = self.msmtp_config(home, row, self.smtp_port, method, "tls off\n",
                                   password=row.password + "WRONG")
        try:
            self.client(row, ["msmtp", "-C", config, "-a", "matrix", row.account + LOCAL], home,
                        stdin=lf(logical_message(row.account, 1)))
        except AssertionError as refused:
            if "535 5.7.0 Authentication failed" not in str(refused):
                raise
        else:
            raise AssertionError("msmtp sent with a wrong password")
        self.assert_stored(row, [])

    def row_s_nail(self, row, mechanism):
        home = self.scratch(row)
        self.s_nail_send(row, home, "smtp://%s:%s@127.0.0.1:%d" % (
            row.account, row.password, self.smtp_port), mechanism)

    def row_smtplib_batch(self, row):
        self.smtplib_batch(row, lambda: smtplib.SMTP(
            "127.0.0.1", self.smtp_port, local_hostname="tester", timeout=CLIENT_TIMEOUT))

    # ---- fetching rows ----------------------------------------------------------------------

    def row_poplib(self, row):
        self.poplib_fetch(row, lambda: poplib.POP3("127.0.0.1", self.pop3_port,
                                                   timeout=CLIENT_TIMEOUT))

    def row_curl_pop3(self, row, login_options):
        self.curl_fetch(row, self.scratch(row), "pop3://127.0.0.1:%d" % self.pop3_port,
                        login_options)

    def plain_mpop_setup(self, row, method):
        # The method is named: mpop refuses to pick one by itself without TLS.
        home = self.scratch(row)
        return (home,) + self.mpop_setup(row, home, self.pop3_port, method, "tls off\n")

    def row_mpop(self, row, method):
        self.mpop_fetch(row, *self.plain_mpop_setup(row, method))

    def row_mpop_random_uidl(self, row, method):
        """With random UIDLs every login shows every message as new: mpop fetches it all again."""
        home, maildir, config = self.plain_mpop_setup(row, method)
        texts = self.mpop_fetch(row, home, maildir, config)
        set_switch(POP3, POP3_RANDOM_UIDL, True)
        try:
            self.mpop_run(row, home, config)
        finally:
            set_switch(POP3, POP3_RANDOM_UIDL, False)
        fetched = self.folder_texts(os.path.join(maildir, "new", "*"))
        self.assert_fetched(row, fetched, texts + texts, added=(b"received",))

    def row_fetchmail(self, row, protocol):
        # sslproto '': no TLS attempt at all (there is none to have).
        self.fetchmail_fetch(row, self.scratch(row), "127.0.0.1", self.pop3_port, protocol,
                             "sslproto ''")

    def row_getmail(self, row, use_apop):
        self.getmail_fetch(row, self.scratch(row), (
            "type = SimplePOP3Retriever\nserver = 127.0.0.1\nport = %d\nuse_apop = %s\n")
            % (self.pop3_port, use_apop))

    def row_pop_before_smtp_after_rset(self, row):
        """A client that relies on POP-before-SMTP and sends RSET after a refused recipient (as
        smtplib does) keeps its permission."""
        set_switch(SMTP, SMTP_POP_BEFORE_SMTP, True)
        try:
            pop = poplib.POP3("127.0.0.1", self.pop3_port, timeout=CLIENT_TIMEOUT)
            pop.user(row.account)
            pop.pass_(row.password)
            pop.quit()
            text = logical_message(row.account, 1)
            with smtplib.SMTP("127.0.0.1", self.smtp_port, local_hostname="tester",
                              timeout=CLIENT_TIMEOUT) as smtp:
                try:
                    smtp.sendmail("sender@example.com", ["nobody" + LOCAL], text)
                    raise AssertionError("an unknown recipient was accepted")
                except smtplib.SMTPRecipientsRefused:
                    pass  # smtplib has sent RSET
                smtp.sendmail("sender@example.com", [row.account + LOCAL], text)
        finally:
            set_switch(SMTP, SMTP_POP_BEFORE_SMTP, False)
        self.assert_stored(row, [stuffed(text)])

    # ---- the matrix -------------------------------------------------------------------------

    def rows(self):
        return self.table([
            ("curl smtp PLAIN", "curl", self.row_curl_smtp, "PLAIN"),
            ("curl smtp LOGIN", "curl", self.row_curl_smtp, "LOGIN"),
            ("curl smtp CRAM-MD5", "curl", self.row_curl_smtp, "CRAM-MD5"),
            # curl logs in with APOP whenever the greeting has a timestamp; it has no switch for
            # USER and PASS then.
            ("curl pop3 (picks APOP)", "curl", self.row_curl_pop3, []),
            ("curl pop3 AUTH=+APOP", "curl", self.row_curl_pop3,
             ["--login-options", "AUTH=+APOP"]),
            ("swaks PLAIN", "swaks", self.row_swaks, "PLAIN"),
            ("swaks LOGIN", "swaks", self.row_swaks, "LOGIN"),
            ("swaks CRAM-MD5", "swaks", self.row_swaks, "CRAM-MD5"),
            ("msmtp plain", "msmtp", self.row_msmtp, "plain"),
            ("msmtp login", "msmtp", self.row_msmtp, "login"),
            ("msmtp cram-md5", "msmtp", self.row_msmtp, "cram-md5"),
            ("msmtp login, wrong pw", "msmtp", self.row_msmtp_wrong_password, "login"),
            ("msmtp cram-md5, wrong pw", "msmtp", self.row_msmtp_wrong_password, "cram-md5"),
            ("s-nail plain", "s-nail", self.row_s_nail, "plain"),
            ("s-nail login", "s-nail", self.row_s_nail, "login"),
            ("smtplib batch of 3", None, self.row_smtplib_batch),
            ("poplib", None, self.row_poplib),
            ("mpop user", "mpop", self.row_mpop, "user"),
            ("mpop apop", "mpop", self.row_mpop_random_uidl, "apop", ALONE),
            ("fetchmail pop3", "fetchmail", self.row_fetchmail, "POP3"),
            ("fetchmail apop", "fetchmail", self.row_fetchmail, "APOP"),
            ("getmail6", "getmail", self.row_getmail, "false"),
            ("getmail6 apop", "getmail", self.row_getmail, "true"),
            ("pop-before-smtp + RSET", None, self.row_pop_before_smtp_after_rset, ALONE),
        ])

    def test_every_client_sends_and_fetches_its_mail_unchanged(self):
        self.run_matrix("mail client matrix")


class UnpacedClientMatrixTest(MailClientMatrixTest):
    """The plain rows again with pacing off, as a CI job runs them: replies come at once."""

    ACCOUNT_PREFIX = "mu"

    @classmethod
    def setUpClass(cls):
        engine.Server_State(SYSTEM, SYSTEM_PACING, PACING_OFF, 0)
        cls.addClassCleanup(engine.Server_State, SYSTEM, SYSTEM_PACING, PACING_DESIGN, 0)
        super().setUpClass()


class TlsClientMatrixTest(MatrixCase):
    """The clients over TLS. Both servers require TLS, so a login or a message in the clear is
    refused; each listens on an implicit-TLS port as well, and on IPv6 too, since the rows whose
    clients match only host names connect to "localhost"."""

    ACCOUNT_PREFIX = "mt"

    @classmethod
    def setUpClass(cls):
        cls.smtps_port, cls.pop3s_port = free_port(), free_port()
        for server, setting, port in ((SMTP, SMTP_TLS_PORT, cls.smtps_port),
                                      (POP3, POP3_TLS_PORT, cls.pop3s_port)):
            set_tls_mode(server, TLS_REQUIRED)
            engine.Server_State(server, setting, port, 0)
            cls.addClassCleanup(set_tls_mode, server, TLS_OFF)
            cls.addClassCleanup(engine.Server_State, server, setting, 0, 0)
        cls.servers = Servers()
        cls.addClassCleanup(cls.servers.close)
        cls.smtp_port = cls.servers.start(SMTP, ipv6=1)
        cls.pop3_port = cls.servers.start(POP3, ipv6=1)
        for port in (cls.smtps_port, cls.pop3s_port):
            cls.servers.system.wait_for(r"TLS accept port %d ready" % port)
        set_switch(SMTP, SMTP_AUTH_REQUIRED, True)
        cls.addClassCleanup(set_switch, SMTP, SMTP_AUTH_REQUIRED, False)

    def trusted_certificate(self, folder):
        """The server's certificate as the host exports it for clients to trust."""
        path = os.path.join(folder, "marrowin.pem")
        done, detail = export_tls_certificate(path)
        if not done:
            raise AssertionError("export failed: %s" % detail)
        return path

    def context(self, folder):
        return ssl.create_default_context(cafile=self.trusted_certificate(folder))

    def seeding_connection(self):
        context = ssl.create_default_context(cafile=generated_certificate())
        return smtplib.SMTP_SSL("127.0.0.1", self.smtps_port, local_hostname="seeder",
                                timeout=CLIENT_TIMEOUT, context=context)

    # ---- sending rows -----------------------------------------------------------------------

    def row_curl_smtp(self, row, mechanism, how):
        home = self.scratch(row)
        if how == STARTTLS:
            url, options = "smtp://127.0.0.1:%d/tester" % self.smtp_port, ["--ssl-reqd"]
        else:
            url, options = "smtps://127.0.0.1:%d/tester" % self.smtps_port, []
        self.curl_send(row, home, url, mechanism,
                       options + ["--cacert", self.trusted_certificate(home)])

    def row_curl_untrusted(self, row):
        """Told nothing about the certificate, curl must refuse the server and send nothing."""
        try:
            self.curl_send(row, self.scratch(row), "smtps://127.0.0.1:%d/tester" % self.smtps_port,
                           "PLAIN")
        except AssertionError as refused:
            if "curl exited with 60" not in str(refused):  # the certificate is not trusted
                raise
        else:
            raise AssertionError("curl trusted a certificate nobody told it about")
        self.assert_stored(row, [])
        self.servers.system.wait_for(r"SMTP TLS handshake failed: tlsv1 alert unknown ca")

    def row_swaks(self, row, mechanism, how):
        home = self.scratch(row)
        # swaks (20201014) checks the chain against the given file but not the host name.
        trust = ["--tls-verify", "--tls-ca-path", self.trusted_certificate(home)]
        if how == STARTTLS:
            self.swaks_send(row, home, self.smtp_port, mechanism, ["--tls"] + trust)
        else:
            self.swaks_send(row, home, self.smtps_port, mechanism, ["--tls-on-connect"] + trust)

    def row_msmtp(self, row, method, how):
        home = self.scratch(row)
        port = self.smtp_port if how == STARTTLS else self.smtps_port
        tls = "tls on\ntls_starttls %s\ntls_trust_file %s\n" % (
            "on" if how == STARTTLS else "off", self.trusted_certificate(home))
        self.msmtp_send(row, home, self.msmtp_config(home, row, port, method, tls))

    def row_s_nail(self, row, mechanism, how):
        home = self.scratch(row)
        # s-nail matches the certificate by host name only, never by address.
        if how == STARTTLS:
            mta, options = "smtp://%s:%s@localhost:%d", ["-S", "smtp-use-starttls"]
        else:
            mta, options = "smtps://%s:%s@localhost:%d", []
        port = self.smtp_port if how == STARTTLS else self.smtps_port
        self.s_nail_send(row, home, mta % (row.account, row.password, port), mechanism, options + [
            "-S", "tls-ca-file=" + self.trusted_certificate(home), "-S", "tls-ca-no-defaults"])

    def row_smtplib_batch(self, row, how):
        context = self.context(self.scratch(row))

        def connect():
            if how == IMPLICIT:
                return smtplib.SMTP_SSL("127.0.0.1", self.smtps_port, local_hostname="tester",
                                        timeout=CLIENT_TIMEOUT, context=context)
            smtp = smtplib.SMTP("127.0.0.1", self.smtp_port, local_hostname="tester",
                                timeout=CLIENT_TIMEOUT)
            smtp.starttls(context=context)
            return smtp

        self.smtplib_batch(row, connect)

    # ---- fetching rows ----------------------------------------------------------------------

    def row_poplib(self, row, how):
        context = self.context(self.scratch(row))

        def connect():
            if how == IMPLICIT:
                return poplib.POP3_SSL("127.0.0.1", self.pop3s_port, timeout=CLIENT_TIMEOUT,
                                       context=context)
            pop = poplib.POP3("127.0.0.1", self.pop3_port, timeout=CLIENT_TIMEOUT)
            pop.stls(context=context)
            return pop

        self.poplib_fetch(row, connect)

    def row_curl_pop3(self, row, how):
        home = self.scratch(row)
        trust = ["--cacert", self.trusted_certificate(home)]
        if how == STARTTLS:
            self.curl_fetch(row, home, "pop3://127.0.0.1:%d" % self.pop3_port,
                            ["--ssl-reqd"] + trust)
        else:
            self.curl_fetch(row, home, "pop3s://127.0.0.1:%d" % self.pop3s_port, trust)

    def row_mpop(self, row, method, how):
        home = self.scratch(row)
        port = self.pop3_port if how == STARTTLS else self.pop3s_port
        tls = "tls on\ntls_starttls %s\ntls_trust_file %s\n" % (
            "on" if how == STARTTLS else "off", self.trusted_certificate(home))
        self.mpop_fetch(row, home, *self.mpop_setup(row, home, port, method, tls))

    def row_fetchmail(self, row, how):
        home = self.scratch(row)
        trust = "sslcertck sslcertfile " + self.trusted_certificate(home)
        # fetchmail matches the certificate by host name only, never by address. With sslproto
        # (and no ssl) it uses STLS.
        if how == STARTTLS:
            self.fetchmail_fetch(row, home, "localhost", self.pop3_port, "POP3",
                                 "sslproto 'tls1.2+' " + trust)
        else:
            self.fetchmail_fetch(row, home, "localhost", self.pop3s_port, "POP3", "ssl " + trust)

    def row_getmail(self, row):
        # getmail6 has no STLS for POP3: only its SSL retrievers speak TLS.
        home = self.scratch(row)
        self.getmail_fetch(row, home, (
            "type = SimplePOP3SSLRetriever\nserver = 127.0.0.1\nport = %d\nca_certs = %s\n")
            % (self.pop3s_port, self.trusted_certificate(home)))

    # ---- the matrix -------------------------------------------------------------------------

    def rows(self):
        return self.table([
            ("curl smtp STARTTLS PLAIN", "curl", self.row_curl_smtp, "PLAIN", STARTTLS),
            ("curl smtps CRAM-MD5", "curl", self.row_curl_smtp, "CRAM-MD5", IMPLICIT),
            ("curl smtps, not trusted", "curl", self.row_curl_untrusted),
            ("curl pop3 STLS", "curl", self.row_curl_pop3, STARTTLS),
            ("curl pop3s", "curl", self.row_curl_pop3, IMPLICIT),
            ("swaks --tls LOGIN", "swaks", self.row_swaks, "LOGIN", STARTTLS),
            ("swaks --tlsc PLAIN", "swaks", self.row_swaks, "PLAIN", IMPLICIT),
            ("msmtp STARTTLS plain", "msmtp", self.row_msmtp, "plain", STARTTLS),
            ("msmtp implicit cram-md5", "msmtp", self.row_msmtp, "cram-md5", IMPLICIT),
            ("s-nail STARTTLS login", "s-nail", self.row_s_nail, "login", STARTTLS),
            ("s-nail smtps plain", "s-nail", self.row_s_nail, "plain", IMPLICIT),
            ("smtplib STARTTLS", None, self.row_smtplib_batch, STARTTLS),
            ("smtplib SMTP_SSL", None, self.row_smtplib_batch, IMPLICIT),
            ("poplib STLS", None, self.row_poplib, STARTTLS),
            ("poplib POP3_SSL", None, self.row_poplib, IMPLICIT),
            ("mpop STLS user", "mpop", self.row_mpop, "user", STARTTLS),
            ("mpop implicit apop", "mpop", self.row_mpop, "apop", IMPLICIT),
            ("fetchmail STLS", "fetchmail", self.row_fetchmail, STARTTLS),
            ("fetchmail --ssl", "fetchmail", self.row_fetchmail, IMPLICIT),
            ("getmail6 POP3 SSL", "getmail", self.row_getmail),
        ])

    def test_every_client_sends_and_fetches_its_mail_unchanged_over_tls(self):
        self.run_matrix("mail client matrix over TLS")


if __name__ == "__main__":
    unittest.main()
