# labels: e2e
"""The SMTP session: greeting, HELO and EHLO, NOOP, RSET, QUIT and unknown input, byte for byte."""
import unittest

from smtp_support import RESET, UNRECOGNIZED, SmtpCase, peer_names

DUPLICATE = b"503 5.0.0 KestreVane Duplicate HELO\r\n"
NO_DOMAIN = b"501 requires domain address\r\n"
CLOSING = b"221 2.0.0 Kestrevane closing connection\r\n"


def ehlo_lines(host, numeric):
    return [b"250-Kestrevane Hello %s [%s], pleased to meet you\r\n" % (host.encode(), numeric.encode()),
            b"250-ENHANCEDSTATUSCODES\r\n", b"250-AUTH PLAIN LOGIN CRAM-MD5\r\n",
            b"250-SIZE 1024000\r\n", b"250 8BITMIME\r\n"]


class SmtpSessionTest(SmtpCase):
    ipv6 = 1

    def test_ehlo_gives_five_lines_naming_the_peer_not_the_argument(self):
        for address in ("127.0.0.1", "::1"):
            host, numeric = peer_names(address)
            client = self.connect(address)
            self.dialogue(client, [
                (b"ehlo\r\n", NO_DOMAIN),  # recognised, but no argument
                (b"eHlO pretend.example.org\r\n", ehlo_lines(host, numeric)),
                (b"EHLO again\r\n", DUPLICATE),
                (b"HELO again\r\n", DUPLICATE),
                (b"NOOP and some text\r\n", b"250 2.0.0 Command ok\r\n"),
                (b"QUIT\r\n", CLOSING),
            ])
            self.assertTrue(client.closed())

    def test_helo_errors_and_duplicates(self):
        host, numeric = peer_names("127.0.0.1")
        client = self.connect()
        self.dialogue(client, [
            (b"HELO\r\n", NO_DOMAIN),
            (b"HELO x\n", b"250 Kestrevane Hello %s [%s], pleased to meet you\r\n"
             % (host.encode(), numeric.encode())),
            (b"HELO x\r\n", DUPLICATE),
            (b"RSET\r\n", RESET),
            (b"EHLO x\r\n", DUPLICATE),
            (b"quit\r\n", CLOSING),
        ])

    def test_rset_right_after_the_greeting_counts_as_greeted(self):
        client = self.connect()
        self.dialogue(client, [
            (b"RSET\r\n", RESET),
            (b"MAIL FROM:<someone@example.com>\r\n",
             b"250 2.1.0 <someone@example.com>... Sender ok\r\n"),
            (b"HELO x\r\n", DUPLICATE),
        ])

    def test_unknown_input_and_split_long_lines(self):
        client = self.connect()
        self.dialogue(client, [
            (b"QUIT\n", UNRECOGNIZED),  # a bare LF is no CR LF
            (b"HELP\r\n", UNRECOGNIZED),
            (b"NOOPS\r\n", UNRECOGNIZED),
            (b"quit\tnow\r\n", UNRECOGNIZED),
            # 511 bytes are one line without a line end; the rest is the next line.
            (b"NOOP " + b"x" * 506 + b"QUIT\r\n", [b"250 2.0.0 Command ok\r\n", CLOSING]),
        ])
        self.assertTrue(client.closed())


if __name__ == "__main__":
    unittest.main()
