# labels: e2e
"""POP3 AUTH (RFC 5034) with PLAIN and CRAM-MD5, off by default. Off, CAPA and AUTH are what they
always were; on, CAPA lists the mechanisms, a login opens and locks the maildrop exactly as PASS
does, every refusal leaves the session where it was, and mpop and fetchmail choose it by
themselves."""
import base64
import getpass
import glob
import hashlib
import hmac
import os
import poplib
import shutil
import subprocess
import tempfile
import unittest

from marrowin import (PACING_DESIGN, PACING_OFF, POP3, POP3_SASL, SYSTEM, SYSTEM_PACING, Servers,
                      engine, private_config, set_fault_rules, set_switch)
from pop3_support import SIGN_OFF, Pop3Client, new_account, send_mail

TEXT = b"Subject: t\r\n\r\nbody\r\n.\r\n"  # 20 octets to the client
CAPA = [b"+OK Capability list follows\r\n", b"USER\r\n", b"TOP\r\n", b"UIDL\r\n",
        b"IMPLEMENTATION Marrowin 1.41\r\n", b".\r\n"]
SASL_LINE = b"SASL PLAIN CRAM-MD5\r\n"
UNKNOWN = b"-ERR Unkown Command.\r\n"
FAILED = b"-ERR [AUTH] Authentication failed.\r\n"
CANCELED = b"-ERR Authentication canceled.\r\n"
NOT_BASE64 = b"-ERR Cannot Base64-decode client response.\r\n"
# A sanitizer runtime preloaded for the engine's sake must not reach the clients.
CLIENT_ENV = {key: value for key, value in os.environ.items()
              if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "TSAN_OPTIONS")}


def b64(data):
    return base64.b64encode(data).decode()


def plain(user, password, as_user=""):
    return b64(b"%s\0%s\0%s" % (as_user.encode(), user.encode(), password.encode()))


def cram_response(challenge_line, user, password):
    challenge = base64.b64decode(challenge_line[2:].strip())
    digest = hmac.new(password.encode(), challenge, hashlib.md5).hexdigest()
    return b64(b"%s %s" % (user.encode(), digest.encode()))


def logged_in(name, messages=1, octets=20):
    return b"+OK %s has %d messages in %d octets.\r\n" % (name.encode(), messages, octets)


class SaslCase(unittest.TestCase):
    def setUp(self):
        engine.Server_State(SYSTEM, SYSTEM_PACING, PACING_OFF, 0)
        self.addCleanup(engine.Server_State, SYSTEM, SYSTEM_PACING, PACING_DESIGN, 0)
        self.servers = Servers()
        self.addCleanup(self.servers.close)
        self.port = self.servers.start(POP3)
        set_switch(POP3, POP3_SASL, True)
        self.addCleanup(set_switch, POP3, POP3_SASL, False)
        self.name = new_account(password="Pa55 word")
        send_mail(self.name, TEXT)

    def connect(self):
        client = Pop3Client(self.port)
        self.addCleanup(client.close)
        return client

    def capa(self, client):
        return [client.command(b"CAPA\r\n")] + client.lines_until_end()


class SaslOffTest(SaslCase):
    def test_off_capa_and_auth_are_as_always(self):
        set_switch(POP3, POP3_SASL, False)
        client = self.connect()
        self.assertEqual(self.capa(client), CAPA)
        for line in (b"AUTH PLAIN " + plain(self.name, "Pa55 word").encode() + b"\r\n",
                     b"AUTH CRAM-MD5\r\n", b"AUTH\r\n"):
            self.assertEqual(client.command(line), UNKNOWN)
        self.assertEqual(client.command(b"QUIT\r\n"), SIGN_OFF)


class SaslTest(SaslCase):
    def test_capa_lists_the_mechanisms_before_and_after_login(self):
        client = self.connect()
        with_sasl = CAPA[:4] + [SASL_LINE] + CAPA[4:]
        self.assertEqual(self.capa(client), with_sasl)
        client.login(self.name, "Pa55 word")
        self.assertEqual(self.capa(client), with_sasl)

    def test_plain_and_cram_md5_log_in_and_lock_the_maildrop_as_pass_does(self):
        def plain_initial(client, password):
            return client.command("AUTH PLAIN %s\r\n" % plain(self.name, password))

        def plain_asked(client, password):
            self.assertEqual(client.command(b"AUTH plain\r\n"), b"+ \r\n")
            return client.command(plain(self.name, password) + "\r\n")

        def cram_md5(client, password):
            challenge = client.command(b"AUTH CRAM-MD5\r\n")
            self.assertRegex(challenge, rb"^\+ [A-Za-z0-9+/]+=*\r\n$")
            return client.command(cram_response(challenge, self.name, password) + "\r\n")

        for way in (plain_initial, plain_asked, cram_md5):
            with self.subTest(way=way.__name__):
                client, other = self.connect(), self.connect()
                self.assertEqual(way(client, "Pa55 word"), logged_in(self.name))
                self.assertEqual(client.command(b"STAT\r\n"), b"+OK 1 20\r\n")
                # The maildrop is held: another login, by any way, finds it locked.
                locked = b"-ERR [AUTH] %s is locked.\r\n" % self.name.encode()
                self.assertEqual(way(other, "Pa55 word"), locked)
                self.assertEqual(client.command(b"AUTH PLAIN =\r\n"),
                                 b"-ERR Already Authenticated\r\n")
                self.assertEqual(client.command(b"QUIT\r\n"), SIGN_OFF)
                self.assertEqual(way(other, "Pa55 word"), logged_in(self.name))
                other.command(b"QUIT\r\n")

    def test_refusals_leave_the_session_unauthenticated(self):
        user = self.name
        cases = [
            # (what the client sends, one line at a time), the last reply
            ([b"AUTH PLAIN " + plain(user, "wrong").encode()], FAILED),
            ([b"AUTH PLAIN " + plain("nobody", "Pa55 word").encode()], FAILED),
            # Acting for another user is never granted, even with the right password.
            ([b"AUTH PLAIN " + plain(user, "Pa55 word", as_user="admin").encode()], FAILED),
            ([b"AUTH PLAIN " + b64(b"no nuls here").encode()], FAILED),
            ([b"AUTH PLAIN ="], FAILED),
            ([b"AUTH PLAIN", b"*"], CANCELED),
            ([b"AUTH PLAIN", b"not base64!"], NOT_BASE64),
            ([b"AUTH CRAM-MD5", b"*"], CANCELED),
            ([b"AUTH CRAM-MD5",
              b64(b"%s 0123456789abcdef0123456789abcdef" % user.encode()).encode()], FAILED),
            # CRAM-MD5 starts with the server's challenge; a response before it is refused.
            ([b"AUTH CRAM-MD5 " + b64(b"x").encode()], FAILED),
            ([b"AUTH LOGIN"], b"-ERR Unrecognized authentication type.\r\n"),
            ([b"AUTH PLAINX " + plain(user, "Pa55 word").encode()],
             b"-ERR Unrecognized authentication type.\r\n"),
            ([b"AUTH"], b"-ERR Too few arguments for the AUTH command.\r\n"),
        ]
        client = self.connect()
        for lines, last in cases:
            with self.subTest(lines=lines):
                for line in lines[:-1]:
                    self.assertTrue(client.command(line + b"\r\n").startswith(b"+ "))
                self.assertEqual(client.command(lines[-1] + b"\r\n"), last)
                self.assertEqual(client.command(b"STAT\r\n"), UNKNOWN)
        # None of them took the maildrop, and the same connection can still log in.
        self.assertEqual(client.command("AUTH PLAIN %s\r\n" % plain(user, "Pa55 word")),
                         logged_in(user))

    def test_a_fault_rule_can_refuse_auth(self):
        self.assertEqual(set_fault_rules('pop3 AUTH reply "-ERR [SYS/TEMP] Try later" times=1'),
                         (True, ""))
        self.addCleanup(set_fault_rules, "")
        client = self.connect()
        login = "AUTH PLAIN %s\r\n" % plain(self.name, "Pa55 word")
        self.assertEqual(client.command(login), b"-ERR [SYS/TEMP] Try later\r\n")
        self.assertEqual(client.command(login), logged_in(self.name))

    def test_poplib_raw_commands(self):
        pop = poplib.POP3("127.0.0.1", self.port, timeout=20)
        self.addCleanup(pop.close)
        self.assertEqual(pop.capa()["SASL"], ["PLAIN", "CRAM-MD5"])
        with self.assertRaises(poplib.error_proto) as refused:
            pop._shortcmd("AUTH PLAIN " + plain(self.name, "wrong"))
        self.assertEqual(refused.exception.args[0], FAILED.rstrip())
        challenge = pop._shortcmd("AUTH CRAM-MD5")
        self.assertEqual(pop._shortcmd(cram_response(challenge + b"\r\n", self.name, "Pa55 word")),
                         logged_in(self.name).rstrip())
        self.assertEqual(pop.retr(1)[1], [b"Subject: t", b"", b"body"])
        pop.quit()


class SaslClientsTest(SaslCase):
    """Clients that read CAPA choose SASL by themselves; the traffic log shows which."""

    def home(self):
        folder = tempfile.mkdtemp(prefix="marrowin-sasl-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    config = staticmethod(private_config)

    def run_client(self, arguments, home, extra_env=None):
        result = subprocess.run(arguments, capture_output=True, timeout=60,
                                env=dict(CLIENT_ENV, HOME=home, **(extra_env or {})))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(shutil.which("mpop"), "mpop is not installed")
    def test_mpop_logs_in_with_each_mechanism(self):
        # Without TLS mpop chooses no method by itself (it counts none of these as secure), so
        # each is named.
        for method, line in (("cram-md5", r"C:AUTH CRAM-MD5\r\n"), ("plain", r"C:AUTH PLAIN\r\n")):
            with self.subTest(method=method):
                home = self.home()
                maildir = os.path.join(home, "Maildir")
                for part in ("cur", "new", "tmp"):
                    os.makedirs(os.path.join(maildir, part))
                config = self.config(home, "mpoprc", (
                    "account sasl\nhost 127.0.0.1\nport %d\ntls off\nuser %s\n"
                    "password Pa55 word\nauth %s\nkeep on\ndelivery maildir %s\nuidls_file %s\n")
                    % (self.port, self.name, method, maildir, os.path.join(home, "uidls")))
                self.run_client(["mpop", "--quiet", "-C", config, "sasl"], home)
                self.servers.pop3_window.wait_for(line)
                fetched = glob.glob(os.path.join(maildir, "new", "*"))
                self.assertEqual(len(fetched), 1)
                with open(fetched[0], "rb") as text:
                    self.assertTrue(text.read().endswith(b"Subject: t\n\nbody\n"))

    @unittest.skipUnless(shutil.which("fetchmail"), "fetchmail is not installed")
    def test_fetchmail_chooses_cram_md5(self):
        home = self.home()
        inbox = os.path.join(home, "inbox")
        os.makedirs(inbox)
        rc = self.config(home, "fetchmailrc", (
            "set no syslog\npoll 127.0.0.1 with proto pop3 port %d\n"
            "  user \"%s\" there with password \"Pa55 word\" is \"%s\" here\n"
            "  options keep sslproto '' mda \"cat > %s/m\"\n")
            % (self.port, self.name, getpass.getuser(), inbox))
        self.run_client(["fetchmail", "-f", rc, "--nosyslog",
                         "--pidfile", os.path.join(home, "fetchmail.pid")],
                        home, {"FETCHMAILHOME": home})
        self.servers.pop3_window.wait_for(r"C:AUTH CRAM-MD5\r\n")
        with open(os.path.join(inbox, "m"), "rb") as text:
            self.assertTrue(text.read().endswith(b"Subject: t\n\nbody\n"))


if __name__ == "__main__":
    unittest.main()
