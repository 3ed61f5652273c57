# labels: e2e
"""Hostile bytes on the wire: command lines far beyond 511 bytes, 10 MB without a line end, NUL
and 8-bit bytes in commands and data, and streams of binary garbage. After each, the servers
still hold a normal dialogue, mailboxes hold exactly the completed messages, and every session
is reported closed."""
import random
import unittest

from robust_support import POP3_SIGN_OFF, QUIT_REPLY, RobustCase, push, reset
from smtp_support import (ACCEPTED, LOCAL, START_INPUT, UNRECOGNIZED, message, recipient_ok,
                          sender_ok)

MAX_LINE = 511
COMMAND_OK = b"250 2.0.0 Command ok\r\n"
POP3_UNKNOWN = b"-ERR Unkown Command.\r\n"


def pieces(stream):
    """The lines the server reads from stream: cut after each LF, or after 511 bytes."""
    result = []
    while stream:
        end = stream.find(b"\n", 0, MAX_LINE)
        length = end + 1 if end >= 0 else min(MAX_LINE, len(stream))
        result.append(stream[:length])
        stream = stream[length:]
    return result


class HostileInputTest(RobustCase):
    def test_command_lines_longer_than_511_bytes_are_read_in_pieces(self):
        client = self.smtp()
        for filler in (504, 505, 2000):
            line = b"NOOP " + b"x" * filler + b"\r\n"
            # The first piece is a NOOP with a long argument; the others are unknown lines, a
            # lone LF included.
            expected = [COMMAND_OK] + [UNRECOGNIZED] * (len(pieces(line)) - 1)
            client.send(line)
            self.assertEqual([client.line() for _ in expected], expected, "filler %d" % filler)
        self.assertEqual(client.command("QUIT\r\n"), QUIT_REPLY)
        self.assertTrue(client.closed())
        self.finish()

    def test_ten_megabytes_without_a_line_end(self):
        # As message data the whole line is read at once and stored exactly.
        name = self.account("huge")
        client = self.smtp(timeout=120.0)
        self.start_transaction(client, name)
        data = b"y" * (10 << 20) + b"\r\n.\r\n"
        self.assertEqual(client.command(data), ACCEPTED)
        self.expected[name] += 1
        self.assertEqual(client.command("QUIT\r\n"), QUIT_REPLY)
        self.assertEqual(message(name, 0), data)

        # As a command line, to both servers at once: the client sends what the connection
        # takes, reads the first answer and goes away with the rest unread.
        def flood(connect, answer):
            client = connect()
            self.assertGreater(push(client.sock, b"z" * (10 << 20), 3.0), 4 * MAX_LINE)
            self.assertEqual(client.line(), answer)
            reset(client)

        self.in_parallel(lambda: flood(self.smtp, UNRECOGNIZED),
                         lambda: flood(self.pop3, POP3_UNKNOWN))
        self.finish()

    def test_nul_and_eight_bit_bytes(self):
        name = self.account("octets")
        client = self.smtp()
        # A NUL ends the text of a command line; 8-bit bytes pass as they are.
        self.assertEqual(client.command(b"HELO a\x00b\xff\r\n")[:4], b"250 ")
        sender = b"<\xe9t\xe9@example.com>"
        self.assertEqual(client.command(b"MAIL FROM:" + sender + b"\x00 junk\r\n"),
                         sender_ok(sender))
        recipient = ("<%s%s>" % (name, LOCAL)).encode()
        self.assertEqual(client.command(b"RCPT TO:" + recipient + b"\x00\r\n"),
                         recipient_ok(recipient))
        self.assertEqual(client.command(b"DATA\r\n"), START_INPUT)
        data = (b"Subject: \xff\xfe\x80\r\n\r\nNUL\x00inside, a bare\rCR, \x81\x82\r\n" +
                bytes(range(256)).replace(b"\n", b"") + b"\r\n.\r\n")
        self.assertEqual(client.command(data), ACCEPTED)
        self.expected[name] += 1
        self.assertEqual(client.command(b"NOOP \x00\x01\xfe\r\n"), COMMAND_OK)
        self.assertEqual(client.command(b"\x00QUIT\r\n"), UNRECOGNIZED)
        self.assertEqual(client.command(b"QUIT\r\n"), QUIT_REPLY)

        pop3 = self.pop3()
        self.assertEqual(pop3.command(b"\x00USER x\r\n"), POP3_UNKNOWN)
        # As for SMTP, the text ends at the NUL: nothing after it, nor the NUL, is echoed.
        self.assertEqual(pop3.command(b"USER \xff\x00\xfe\r\n"), b"-ERR \xff is Unkown User.\r\n")
        self.assertEqual(pop3.command(b"USER bob\x00junk\r\n"), b"-ERR bob is Unkown User.\r\n")
        self.pop3_login(pop3, name)
        self.assertEqual(pop3.command(b"RETR 1\r\n"), b"+OK %d octets\r\n" % (len(data) - 3))
        self.assertEqual(pop3.exact(len(data)), data)
        self.assertEqual(pop3.command(b"QUIT\r\n"), POP3_SIGN_OFF)
        self.finish()

    def test_binary_garbage(self):
        rng = random.Random(6)
        # A short stream without line feeds: every piece is answered as unknown, and QUIT after
        # it still works.
        garbage = rng.randbytes(2000).replace(b"\n", b"") + b"\r\n"

        def answered(connect, unknown, sign_off):
            client = connect()
            client.send(garbage)
            for _ in pieces(garbage):
                self.assertEqual(client.line(), unknown)
            self.assertEqual(client.command(b"QUIT\r\n"), sign_off)
            self.assertTrue(client.closed())

        # A megabyte of anything, left behind with a reset after the first answer.
        blast = rng.randbytes(1 << 20)

        def abandoned(connect):
            client = connect()
            push(client.sock, blast, 3.0)
            self.assertRegex(client.line(), rb"^(\d{3} |[+-])")
            reset(client)

        self.in_parallel(lambda: answered(self.smtp, UNRECOGNIZED, QUIT_REPLY),
                         lambda: answered(self.pop3, POP3_UNKNOWN, POP3_SIGN_OFF),
                         lambda: abandoned(self.smtp), lambda: abandoned(self.pop3))
        self.finish()


if __name__ == "__main__":
    unittest.main()
