# labels: e2e
"""Clients that go away in the middle of DATA, of an AUTH exchange and of a RETR, with an
orderly close or a reset. Nothing half-received is stored, the maildrop is free again, the
session is reported closed, and the servers still hold a normal dialogue. (A client that stays
connected but never reads needs the 20-second write and 30-second watchdog limits; the unit
suite session_faults_test covers it with those limits scaled down.)"""
import socket
import time
import unittest

from marrowin import Client, send_mail
from robust_support import POP3_SIGN_OFF, QUIT_REPLY, RobustCase, reset
from smtp_support import AUTH_OK, LOCAL, RESET, b64, count


def close(client):
    client.close()


class DisconnectTest(RobustCase):
    def test_disconnect_in_the_middle_of_data(self):
        name = self.account("cut")
        for leave in (close, reset):
            client = self.smtp()
            self.send_message(client, name, b"Subject: complete\r\n\r\nkept\r\n.\r\n")
            self.assertEqual(client.command("RSET\r\n"), RESET)
            self.start_transaction(client, name, greet=False)
            client.send(b"Subject: cut off\r\n\r\n" + b"half of it\r\n" * 5000)
            leave(client)
            self.assert_every_session_closed()
        self.finish()

    def test_disconnect_in_the_middle_of_auth(self):
        name = self.account("auth", "secret")
        prompts = {
            "PLAIN": [],                       # left at the bare 334
            "LOGIN": [b64(name)],              # left at the password prompt
            "CRAM-MD5": [],                    # left at the challenge
        }
        for mechanism, answers in prompts.items():
            for leave in (close, reset):
                client = self.smtp()
                self.greet_extended(client)
                self.assertTrue(client.command("AUTH %s\r\n" % mechanism).startswith(b"334"))
                for answer in answers:
                    self.assertTrue(client.command(answer + "\r\n").startswith(b"334 "))
                leave(client)
        self.assert_every_session_closed()
        client = self.smtp()
        self.greet_extended(client)
        credentials = b64("\0%s\0secret" % name)
        self.assertEqual(client.command("AUTH PLAIN %s\r\n" % credentials), AUTH_OK)
        self.assertEqual(client.command("QUIT\r\n"), QUIT_REPLY)
        self.finish()

    def test_disconnect_in_the_middle_of_retr(self):
        name = self.account("retr")
        text = b"Subject: big\r\n\r\n" + b"r" * (4 << 20) + b"\r\n.\r\n"
        send_mail(name, text)
        self.expected[name] = 1
        for leave in (close, reset):
            client = self.pop3()
            self.pop3_login(client, name)
            self.assertEqual(client.command("RETR 1\r\n"), b"+OK %d octets\r\n" % (len(text) - 3))
            client.exact(65536)
            leave(client)
            # The maildrop is released when the session ends: the next login is not locked.
            self.assert_every_session_closed()
            again = self.pop3()
            self.pop3_login(again, name)
            self.assertEqual(again.command("QUIT\r\n"), POP3_SIGN_OFF)
        self.finish()

    def test_whole_dialogue_written_then_left_unread_is_delivered(self):
        # A client that writes everything at once and goes away without reading a reply: the
        # server's replies find the peer gone, yet what it sent is carried out. The message is
        # larger than one receive so that part of it is still queued when the peer is gone.
        name = self.account("blind")
        message = b"Subject: unread\r\n\r\n" + b"sent blind\r\n" * 2000 + b".\r\n"

        def shut_write(client):
            client.sock.shutdown(socket.SHUT_WR)
            while client.sock.recv(65536):  # the replies, until the server closes after QUIT
                pass

        for leave in (close, reset, shut_write):
            client = Client(self.smtp_port)
            self.addCleanup(client.close)
            client.send(b"EHLO blind\r\nMAIL FROM:<a@example.com>\r\n" +
                        ("RCPT TO:<%s%s>\r\n" % (name, LOCAL)).encode() +
                        b"DATA\r\n" + message + b"QUIT\r\n")
            leave(client)
            self.expected[name] += 1
            deadline = time.monotonic() + 30
            while count(name) < self.expected[name] and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(count(name), self.expected[name], leave.__name__)
        self.finish()

    def greet_extended(self, client):
        client.send("EHLO tester\r\n")
        for _ in range(5):
            self.assertTrue(client.line().startswith(b"250"))


if __name__ == "__main__":
    unittest.main()
