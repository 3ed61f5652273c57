# labels: e2e
"""The SMTP session: greeting, HELO and EHLO, NOOP, RSET, QUIT and unknown input, byte for byte."""
import unittest

from smtp_support import RESET, UNRECOGNIZED, SmtpCase, peer_names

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
                # A later greeting is answered as the first (RFC 5321, 4.1.4).
                (b"EHLO again\r\n", ehlo_lines(host, numeric)),
                (b"HELO again\r\n", b"250 Kestrevane Hello %s [%s], pleased to meet you\r\n"
                 % (host.encode(), numeric.encode())),
                (b"NOOP and some text\r\n", b"250 2.0.0 Command ok\r\n"),
                (b"QUIT\r\n", CLOSING),
            ])
            self.assertTrue(client.closed())

    def test_helo_errors_and_greeting_again(self):
        host, numeric = peer_names("127.0.0.1")
        helo = b"250 Kestrevane Hello %s [%s], pleased to meet you\r\n" % (host.encode(),
                                                                            numeric.encode())
        client = self.connect()
        self.dialogue(client, [
            (b"HELO\r\n", NO_DOMAIN),
            (b"HELO x\n", helo),
            (b"HELO x\r\n", helo),
            (b"RSET\r\n", RESET),
            (b"EHLO x\r\n", ehlo_lines(host, numeric)),
            (b"EHLO\r\n", NO_DOMAIN),  # a bare greeting again is still refused
            (b"quit\r\n", CLOSING),
        ])

    def test_a_later_greeting_resets_the_transaction_as_rset_does(self):
        host, numeric = peer_names("127.0.0.1")
        client = self.connect()
        self.dialogue(client, [
            (b"RSET\r\n", RESET),
            (b"MAIL FROM:<someone@example.com>\r\n",
             b"250 2.1.0 <someone@example.com>... Sender ok\r\n"),
            (b"RCPT TO:<x@example.com>\r\n", b"250 2.1.5 <x@example.com>... Recipient ok\r\n"),
            (b"HELO x\r\n", b"250 Kestrevane Hello %s [%s], pleased to meet you\r\n"
             % (host.encode(), numeric.encode())),
            (b"DATA\r\n", b"503 5.5.2 Sender first\r\n"),
            (b"MAIL FROM:<someone@example.com>\r\n",
             b"250 2.1.0 <someone@example.com>... Sender ok\r\n"),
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
