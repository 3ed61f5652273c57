# labels: e2e
"""AUTH PLAIN, LOGIN and CRAM-MD5, and the checks before any mechanism, byte for byte. CRAM-MD5
responses are computed here with Python's own hmac, independently of the engine."""
import base64
import hashlib
import hmac
import re
import unittest

from smtp_support import AUTH_FAILED, AUTH_OK, RESET, UNRECOGNIZED, SmtpCase, b64

NOT_AVAILABLE = b"503 5.3.3 AUTH not available\r\n"
ALREADY = b"503 5.5.0 Already Authenticated\r\n"
IN_TRANSACTION = b"503 5.5.0 AUTH not permitted during a mail transaction\r\n"
NO_MECHANISM = b"501 5.5.2 AUTH mechanism must be specified\r\n"
NOT_BASE64 = b"501 5.5.2 Cannot Base64-decode Client responses\r\n"
CANCELED = b"501 5.0.0 Authentication canceled\r\n"
USERNAME = b"334 VXNlcm5hbWU6\r\n"
PASSWORD = b"334 UGFzc3dvcmQ6\r\n"


def line(text):
    return (text if isinstance(text, str) else text.decode()).encode("latin-1") + b"\r\n"


def plain(user, password, identity=""):
    return b64("%s\0%s\0%s" % (identity, user, password))


def cram_response(challenge_line, user, password):
    """The client's answer to a "334 <base64 challenge>" line."""
    challenge = base64.b64decode(challenge_line[4:].strip())
    digest = hmac.new(password.encode("latin-1"), challenge, hashlib.md5).hexdigest()
    return b64("%s %s" % (user, digest))


class AuthGateTest(SmtpCase):
    def test_auth_needs_an_ehlo_greeting_and_no_transaction(self):
        self.account("ann", "pw1")
        client = self.connect()
        self.dialogue(client, [
            (line("AUTH PLAIN " + plain("ann", "pw1")), NOT_AVAILABLE),  # no greeting at all
            (b"RSET\r\n", RESET),
            (line("AUTH PLAIN " + plain("ann", "pw1")), NOT_AVAILABLE),  # RSET is no EHLO
        ])
        client = self.connect()
        self.greet(client)
        self.dialogue(client, [(line("AUTH PLAIN " + plain("ann", "pw1")), NOT_AVAILABLE)])
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [
            (b"MAIL FROM:<a@example.com>\r\n", b"250 2.1.0 <a@example.com>... Sender ok\r\n"),
            (line("AUTH PLAIN " + plain("ann", "pw1")), IN_TRANSACTION),
            (b"RSET\r\n", RESET),
            (b"AUTH\r\n", NO_MECHANISM),
            (b"AUTH  \r\n", NO_MECHANISM),  # blanks name no mechanism
            (b"AUTH digest-md5 abc def\r\n", b"504 5.3.3 AUTH mechanism digest-md5 not available\r\n"),
            (b"AUTH CRAM-MD\r\n", b"504 5.3.3 AUTH mechanism CRAM-MD not available\r\n"),
        ])


class PlainTest(SmtpCase):
    def test_plain_initial_and_bare_then_already_authenticated_after_rset(self):
        self.account("bea", "Secret")
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [
            (line("AUTH PLAIN " + plain("bea", "secret")), AUTH_FAILED),  # case matters
            (line("AUTH PLAIN " + plain("bea", "Secret2")), AUTH_FAILED),  # whole text
            (line("AUTH PLAIN " + plain("nobody", "Secret")), AUTH_FAILED),
            (line("AUTH PLAIN " + plain("Bea", "Secret")), AUTH_FAILED),
            (b"AUTH PLAIN\r\n", b"334 \r\n"),  # the empty challenge keeps its space
            (line(plain("bea", "Secret", identity="someone-else")), AUTH_OK),
            (b"RSET\r\n", RESET),
            (b"AUTH LOGIN\r\n", ALREADY),
        ])
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [(line("auth plain " + plain("bea", "Secret")), AUTH_OK)])

    def test_long_names_and_oversized_responses(self):
        # Neither names nor passwords are cut to a fixed field size.
        name, password = "n" * 200, "p" * 150
        self.account(name, password)
        self.account(name[:127], password[:130])
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [
            (line("AUTH PLAIN " + plain(name[:127], password)), AUTH_FAILED),
            # A response longer than a line arrives in two pieces: the first fails, the rest
            # is read as a command.
            (b"AUTH PLAIN " + b"QUFB" * 200 + b"\r\n", [AUTH_FAILED, UNRECOGNIZED]),
            (line("AUTH PLAIN " + plain(name, password)), AUTH_OK),
        ])


class StrictResponseTest(SmtpCase):
    """Every initial or continuation response of every mechanism: "*" cancels, anything but
    base64 is refused (RFC 4954, 4), and PLAIN needs exactly two NULs (RFC 4616, 2). Each
    refusal leaves the session as it was, so the last step still authenticates."""

    def test_refused_responses(self):
        self.account("bob", "two")
        client = self.connect()
        self.greet(client, extended=True)
        challenge = re.compile(rb"^334 [A-Za-z0-9+/=]+\r\n$")
        cases = [
            ("PLAIN, text after the padding", [(b"AUTH PLAIN AGJvYgB0d28=junk\r\n", NOT_BASE64)]),
            ("PLAIN, a third NUL", [(line("AUTH PLAIN " + b64("\0bob\0two\0")), AUTH_FAILED)]),
            ("PLAIN, one NUL", [(line("AUTH PLAIN " + b64("bob\0two")), AUTH_FAILED)]),
            ("PLAIN, no NUL", [(line("AUTH PLAIN " + b64("bobtwo")), AUTH_FAILED)]),
            ("PLAIN, empty response", [(b"AUTH PLAIN =\r\n", AUTH_FAILED)]),
            ("PLAIN, blank inside", [(b"AUTH PLAIN AGJv YgB0d28=\r\n", NOT_BASE64)]),
            ("PLAIN, initial *", [(b"AUTH PLAIN *\r\n", CANCELED)]),
            ("PLAIN, prompted *", [(b"AUTH PLAIN\r\n", b"334 \r\n"), (b"*\r\n", CANCELED)]),
            ("PLAIN, prompted junk", [(b"AUTH PLAIN\r\n", b"334 \r\n"),
                                      (b"AGJvYgB0d28=!\r\n", NOT_BASE64)]),
            ("LOGIN, initial *", [(b"AUTH LOGIN *\r\n", CANCELED)]),
            ("LOGIN, user *", [(b"AUTH LOGIN\r\n", USERNAME), (b"*\r\n", CANCELED)]),
            ("LOGIN, user junk", [(b"AUTH LOGIN\r\n", USERNAME), (b"Ym9i=x\r\n", NOT_BASE64)]),
            ("LOGIN, password *", [(b"AUTH LOGIN\r\n", USERNAME), (line(b64("bob")), PASSWORD),
                                   (b"*\r\n", CANCELED)]),
            ("LOGIN, password junk", [(line("AUTH LOGIN " + b64("bob")), PASSWORD),
                                      (b"dHdv?\r\n", NOT_BASE64)]),
            ("CRAM-MD5, *", [(b"AUTH CRAM-MD5\r\n", challenge), (b"*\r\n", CANCELED)]),
            ("CRAM-MD5, junk", [(b"AUTH CRAM-MD5\r\n", challenge), (b"bob 0123\r\n", NOT_BASE64)]),
        ]
        for name, steps in cases:
            with self.subTest(name):
                for sent, expected in steps:
                    reply = client.command(sent)
                    if isinstance(expected, bytes):
                        self.assertEqual(reply, expected, "after sending %r" % sent)
                    else:
                        self.assertRegex(reply, expected)
        self.dialogue(client, [(line("AUTH PLAIN " + plain("bob", "two")), AUTH_OK)])

    def test_blanks_before_the_mechanism_and_the_initial_response(self):
        self.account("bob", "two")
        client = self.connect()
        self.greet(client, extended=True)
        reply = client.command(b"AUTH  CRAM-MD5\r\n")
        self.assertRegex(reply, rb"^334 [A-Za-z0-9+/=]+\r\n$")
        self.dialogue(client, [
            (line(cram_response(reply, "bob", "two")), AUTH_OK),
        ])
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [(line("AUTH   PLAIN   " + plain("bob", "two")), AUTH_OK)])
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [
            (line("AUTH  LOGIN  " + b64("bob")), PASSWORD),
            (line(b64("two")), AUTH_OK),
        ])


class LoginTest(SmtpCase):
    def test_login_prompts_and_requires_the_password_exactly(self):
        self.account("cid", "open sesame")
        self.account("eve", "")
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [
            # An unknown name is asked for a password like any other, then refused.
            (b"AUTH LOGIN\r\n", USERNAME),
            (line(b64("nobody")), PASSWORD),
            (line(b64("open sesame")), AUTH_FAILED),
            (b"AUTH LOGIN\r\n", USERNAME),
            (line(b64("cid")), PASSWORD),
            (line(b64("open sesamE")), AUTH_FAILED),
            # The password with more after it, in the text or on the line, is a wrong password.
            (b"AUTH LOGIN\r\n", USERNAME),
            (line(b64("cid")), PASSWORD),
            (line(b64("open sesameWRONG")), AUTH_FAILED),
            (b"AUTH LOGIN\r\n", USERNAME),
            (line(b64("cid")), PASSWORD),
            (line(b64("open sesame") + "trailing junk"), NOT_BASE64),
            # An empty stored password takes only the empty answer.
            (b"AUTH LOGIN\r\n", USERNAME),
            (line(b64("eve")), PASSWORD),
            (line(b64("anything")), AUTH_FAILED),
            # Lower-case mechanism with an initial response: that is the user name.
            (b"auth login " + b64("cid").encode() + b"\r\n", PASSWORD),
            (line(b64("open sesame")), AUTH_OK),
            (b"AUTH PLAIN\r\n", ALREADY),
        ])
        client = self.connect()
        self.greet(client, extended=True)
        self.dialogue(client, [
            (b"AUTH LOGIN " + b64("nobody").encode() + b"\r\n", PASSWORD),
            (line(b64("x")), AUTH_FAILED),
            (b"AUTH LOGIN\r\n", USERNAME),
            (line(b64("eve")), PASSWORD),
            (b"\r\n", AUTH_OK),
        ])


class CramMd5Test(SmtpCase):
    CHALLENGE = re.compile(rb"^334 ([A-Za-z0-9+/=]+)\r\n$")

    def challenge(self, client, mechanism=b"AUTH CRAM-MD5\r\n"):
        reply = client.command(mechanism)
        self.assertRegex(reply, self.CHALLENGE)
        text = base64.b64decode(reply[4:].strip())
        self.assertRegex(text, rb"^<\d{14}\.[A-Za-z0-9]{11}@kestrevane>$")
        return reply

    def test_cram_md5_against_an_independent_digest(self):
        # A password longer than the 64-byte HMAC block is hashed into the key first.
        long_password = "k" * 100
        self.account("dora", long_password)
        client = self.connect()
        self.greet(client, extended=True)
        first = self.challenge(client)
        self.dialogue(client, [(line(cram_response(first, "nobody", long_password)), AUTH_FAILED)])
        second = self.challenge(client, b"auth cram-md5 anything\r\n")
        self.assertNotEqual(first, second)
        # Replaying the answer to an earlier challenge fails; so does a wrong password.
        self.dialogue(client, [
            (line(cram_response(first, "dora", long_password)), AUTH_FAILED),
        ])
        third = self.challenge(client)
        self.dialogue(client, [(line(cram_response(third, "dora", "k" * 99)), AUTH_FAILED)])
        # The right answer with more after it is not the right answer.
        fourth = self.challenge(client)
        self.dialogue(client, [
            (line(cram_response(fourth, "dora", long_password) + "extra"), NOT_BASE64),
        ])
        fifth = self.challenge(client)
        self.dialogue(client, [
            (line(cram_response(fifth, "dora", long_password)), AUTH_OK),
            (b"AUTH CRAM-MD5\r\n", ALREADY),
        ])


if __name__ == "__main__":
    unittest.main()
