# labels: e2e
"""Delivery into the store: local and foreign recipients, "admin" to every mailbox, and the stored
bytes, whatever way the message data ends."""
import socket
import unittest

from smtp_support import (ACCEPTED, ADMIN, ADMIN_PASSWORD, LOCAL, RESET, START_INPUT, SmtpCase,
                          clear_mailbox, count, message, recipient_ok, sender_ok, set_account,
                          unknown_user, wait_for_count)


class DeliveryTest(SmtpCase):
    def test_local_names_are_case_sensitive_and_foreign_domains_dropped(self):
        self.account("Carol")
        self.account("dave")
        client = self.connect()
        self.greet(client)
        carol_lower = b"<carol" + LOCAL.encode() + b">"
        carol_upper_domain = b"<Carol@KESTREVANE.LOCALHOST>"
        self.dialogue(client, [
            (b"MAIL FROM:<a@example.com>\r\n", sender_ok(b"<a@example.com>")),
            (b"RCPT TO:" + carol_lower + b"\r\n", unknown_user(carol_lower)),
            (b"RCPT TO:" + carol_upper_domain + b"\r\n", recipient_ok(carol_upper_domain)),
            (b"RCPT TO:<dave@example.com>\r\n", recipient_ok(b"<dave@example.com>")),
            (b"RCPT TO:dave" + LOCAL.encode() + b"\r\n", recipient_ok(b"dave" + LOCAL.encode())),
            (b"RCPT TO:<dave" + LOCAL.encode() + b">\r\n", recipient_ok(b"<dave" + LOCAL.encode() + b">")),
            (b"DATA\r\n", START_INPUT),
            (b"x\r\n.\r\n", ACCEPTED),
        ])
        self.assertEqual(count("Carol"), 1)
        self.assertEqual(count("dave"), 2)  # listed twice, delivered twice

    def test_the_local_domain_is_matched_whole(self):
        # The domain after the address's last "@" must be the local domain exactly, in any case;
        # any other domain is accepted and dropped.
        self.account("bob")
        cases = [
            (b"<bob@kestrevane.localhost>", 1),
            (b"<bob@KestreVane.LocalHost>", 1),
            (b"bob@kestrevane.localhost", 1),
            (b"<bob@kestrevane.localhost> NOTIFY=NEVER", 1),
            (b"<bob@kestrevane.localhost.evil.example>", 0),
            (b"<bob@kestrevane.localhostX>", 0),
            (b"<bob@kestrevane.localhost.>", 0),
            (b"<bob@sub.kestrevane.localhost>", 0),
            (b"<bob@kestrevane.local>", 0),
            (b"<bob@kestrevane.localhost@evil.example>", 0),
            (b"bob@kestrevane.localhostX SIZE=1", 0),
        ]
        for address, delivered in cases:
            with self.subTest(address=address):
                clear_mailbox("bob")
                client = self.connect()
                self.greet(client)
                self.dialogue(client, [
                    (b"MAIL FROM:<a@example.com>\r\n", sender_ok(b"<a@example.com>")),
                    (b"RCPT TO:" + address + b"\r\n", recipient_ok(address)),
                    (b"DATA\r\n", START_INPUT),
                    (b"x\r\n.\r\n", ACCEPTED),
                ])
                self.assertEqual(count("bob"), delivered)

    def test_null_reverse_path_is_a_sender(self):
        self.account("ned")
        client = self.connect()
        self.greet(client)
        self.dialogue(client, [
            (b"MAIL FROM:<>\r\n", sender_ok(b"<>")),
            (b"RCPT TO:<ned" + LOCAL.encode() + b">\r\n", recipient_ok(b"<ned" + LOCAL.encode() + b">")),
            (b"DATA\r\n", START_INPUT),
            (b"bounce\r\n.\r\n", ACCEPTED),
            (b"RSET\r\n", RESET),
            (b"MAIL FROM:<> SIZE=9\r\n", sender_ok(b"<> SIZE=9")),
            (b"RSET\r\n", RESET),
            (b"MAIL FROM:<>x\r\n", b"501 5.1.7 Invailed address\r\n"),
        ])
        self.assertEqual(count("ned"), 1)
        self.assertEqual(message("ned", 0), b"bounce\r\n.\r\n")

    def test_only_foreign_recipients_deliver_nothing(self):
        self.account("erin")
        client = self.connect()
        self.greet(client)
        self.send_mail(client, "a@example.com", ["erin@example.com"], b"x\r\n.\r\n")
        self.assertEqual(count("erin"), 0)

    def test_admin_goes_to_every_mailbox(self):
        self.assertEqual(set_account(ADMIN, ADMIN_PASSWORD), 1)
        names = [self.account("box%d" % i) for i in range(3)]
        before = {name: count(name) for name in names + [ADMIN]}
        client = self.connect()
        self.greet(client)
        data = b"To everyone\r\n.\r\n"
        self.send_mail(client, "a@example.com", [ADMIN + LOCAL], data)
        for name in names + [ADMIN]:
            self.assertEqual(count(name), before[name] + 1, name)
            self.assertEqual(message(name, count(name) - 1), data)

    def test_stored_bytes_are_exactly_what_followed_354(self):
        self.account("frank")
        client = self.connect()
        self.greet(client)
        # Dot-stuffed lines keep their dots, a bare LF stays, 8-bit bytes pass, and the final
        # "." line with its CR LF is part of the message.
        data = (b"Subject: exact\r\n\r\n..starts with a dot\r\nbare\nlf\r\n\xe9t\xe9\r\n"
                + b"y" * 70000 + b"\r\n.\r\n")
        self.send_mail(client, "a@example.com", ["frank" + LOCAL], data)
        self.assertEqual(message("frank", 0), data)
        self.assertEqual(len(message("frank", 0)), len(data))

    def test_end_mark_arriving_with_the_next_command(self):
        self.account("gina")
        client = self.connect()
        self.greet(client)
        self.start_data(client, "a@example.com", ["gina" + LOCAL])
        # One send: the end of the data and the next command together. The client's 10-second
        # time-out fails the test if the server waits for more data.
        client.send(b"line\r\n.\r\nNOOP\r\n")
        self.assertEqual(client.line(), ACCEPTED)
        self.assertEqual(client.line(), b"250 2.0.0 Command ok\r\n")
        self.assertEqual(message("gina", 0), b"line\r\n.\r\n")
        # A message that is only the final line is complete at once.
        self.dialogue(client, [(b"RSET\r\n", RESET)])
        self.send_mail(client, "a@example.com", ["gina" + LOCAL], b".\r\n")
        self.assertEqual(message("gina", 1), b".\r\n")

    def test_data_cut_short_by_the_client_is_not_stored(self):
        # A message without its end mark would leave a POP3 client waiting for one: the session
        # ends without a reply and the mailbox stays as it was.
        self.account("hank")
        for sent in (b"ab", b""):
            client = self.connect()
            self.greet(client)
            self.start_data(client, "a@example.com", ["hank" + LOCAL])
            client.send(sent)
            client.sock.shutdown(socket.SHUT_WR)
            self.assertTrue(client.closed())
            client.close()
        self.assertEqual(count("hank"), 0)

if __name__ == "__main__":
    unittest.main()
