# labels: e2e
"""MAIL, RCPT and DATA: the order of their checks, the relay gate, local delivery and the stored
bytes."""
import socket
import unittest

from smtp_support import (ACCEPTED, ADMIN, ADMIN_PASSWORD, AUTH_OK, AUTH_REQUIRED, LOCAL,
                          MAIL_THROUGH, START_INPUT, SmtpCase, b64, count, message, set_account,
                          set_switch, wait_for_count)

HELLO_FIRST = b"503 5.5.2 Send hello first\r\n"
SENDER_FIRST = b"503 5.5.2 Sender first\r\n"
SENDER_ALREADY = b"503 5.5.0 Sender already specified\r\n"
RECIPIENT_FIRST = b"503 5.0.0 Recipient first\r\n"
MAIL_PARAMETER = b"501 5.5.4 MAIL parameter error\r\n"
RCPT_PARAMETER = b"501 5.5.4 RCPT parameter error\r\n"
INVALID = b"501 5.1.7 Invailed address\r\n"
UNRECOGNIZED = b"500 5.5.1 Unrecognized Command\r\n"
RESET = b"250 2.0.0 Reset state\r\n"


def sender_ok(argument):
    return b"250 2.1.0 %s... Sender ok\r\n" % argument


def recipient_ok(argument):
    return b"250 2.1.5 %s... Recipient ok\r\n" % argument


def unknown_user(argument):
    return b"550 5.7.1 %s... Unknown User\r\n" % argument


def relay_rejected(argument):
    return b"550 5.7.1 %s... Relay operation rejected\r\n" % argument


class CheckOrderTest(SmtpCase):
    def test_the_checks_of_mail_rcpt_and_data_in_order(self):
        self.account("bob")
        client = self.connect()
        # Each step is one case: the reply shows which check came first.
        self.dialogue(client, [
            (b"MAIL\r\n", HELLO_FIRST),                     # greeting before the keyword check
            (b"RCPT TO:<>\r\n", HELLO_FIRST),
            (b"DATA\r\n", HELLO_FIRST),
        ])
        self.greet(client, extended=True)
        self.dialogue(client, [
            (b"RCPT <bob" + LOCAL.encode() + b">\r\n", SENDER_FIRST),  # sender before keyword
            (b"DATA\r\n", SENDER_FIRST),
            (b"MAIL <a@b>\r\n", MAIL_PARAMETER),
            (b"MAIL FROM:<>\r\n", INVALID),                 # empty reverse path has no "@"
            (b"MAIL FROM:a@b>\r\n", INVALID),               # ">" without "<"
            (b"MAIL FROM:<a@b\r\n", INVALID),               # "<" without ">"
            (b"mail from:   <a@example.com> SIZE=1000\r\n", sender_ok(b"<a@example.com> SIZE=1000")),
            (b"MAIL FROM:<other@example.com>\r\n", SENDER_ALREADY),
            (b"MAIL nonsense\r\n", SENDER_ALREADY),         # already given before the keyword
            (b"DATA\r\n", RECIPIENT_FIRST),
            (b"RCPT <bob@x>\r\n", RCPT_PARAMETER),
            (b"RCPT TO:<>\r\n", INVALID),
            (b"RCPT TO:bob@example.com>\r\n", INVALID),
            (b"RCPT TO:<nobody" + LOCAL.encode() + b">\r\n", unknown_user(b"<nobody" + LOCAL.encode() + b">")),
            (b"DATA\r\n", RECIPIENT_FIRST),                 # a refused RCPT changes nothing
            (b"RCPT TO: <bob" + LOCAL.encode() + b">\r\n", recipient_ok(b"<bob" + LOCAL.encode() + b">")),
            (b"DATA\r\n", START_INPUT),
            (b"Subject: one\r\n\r\nbody\r\n.\r\n", ACCEPTED),
            (b"MAIL FROM:<a@example.com>\r\n", SENDER_ALREADY),  # until RSET
            # A second DATA reads no message: what follows is taken as commands.
            (b"DATA\r\n", START_INPUT),
            (b"Subject: two\r\n", UNRECOGNIZED),
            (b"RSET\r\n", RESET),
            (b"DATA\r\n", SENDER_FIRST),
            (b"MAIL FROM:<a@example.com>\r\n", sender_ok(b"<a@example.com>")),
        ])
        self.assertEqual(count("bob"), 1)
        self.assertEqual(message("bob", 0), b"Subject: one\r\n\r\nbody\r\n.\r\n")


class RelayGateTest(SmtpCase):
    def test_authentication_required_refuses_every_recipient_until_auth(self):
        self.account("bob", "secret")
        set_switch(AUTH_REQUIRED, True)
        client = self.connect()
        self.greet(client, extended=True)
        local = b"<bob" + LOCAL.encode() + b">"
        self.dialogue(client, [
            (b"MAIL FROM:<a@example.com>\r\n", sender_ok(b"<a@example.com>")),
            (b"RCPT TO:" + local + b"\r\n", relay_rejected(local)),
            (b"RCPT TO:<x@example.com>\r\n", relay_rejected(b"<x@example.com>")),
            (b"RCPT TO:<>\r\n", INVALID),                   # the address check comes first
            (b"DATA\r\n", RECIPIENT_FIRST),
            (b"RSET\r\n", RESET),
            (b"AUTH PLAIN " + b64("\0bob\0secret").encode() + b"\r\n", AUTH_OK),
            (b"MAIL FROM:<a@example.com>\r\n", sender_ok(b"<a@example.com>")),
            (b"RCPT TO:" + local + b"\r\n", recipient_ok(local)),
            (b"DATA\r\n", START_INPUT),
            (b"hi\r\n.\r\n", ACCEPTED),
        ])
        self.assertEqual(count("bob"), 1)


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
        client.send(b"MAIL FROM:<a@example.com>\r\n")
        client.line()
        client.send(b"RCPT TO:<gina" + LOCAL.encode() + b">\r\n")
        client.line()
        self.assertEqual(client.command(b"DATA\r\n"), START_INPUT)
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

    def test_data_cut_short_by_the_client_is_stored_as_received(self):
        self.account("hank")
        for sent in (b"ab", b""):
            client = self.connect()
            self.greet(client)
            client.send(b"MAIL FROM:<a@example.com>\r\n")
            client.line()
            client.send(b"RCPT TO:<hank" + LOCAL.encode() + b">\r\n")
            client.line()
            self.assertEqual(client.command(b"DATA\r\n"), START_INPUT)
            client.send(sent)
            client.sock.shutdown(socket.SHUT_WR)
            self.assertEqual(client.line(), ACCEPTED)
            stored = wait_for_count("hank", 1 if sent else 2)
            self.assertEqual(message("hank", stored - 1), sent)


class MailThroughTest(SmtpCase):
    def test_mail_through_answers_normally_and_stores_nothing(self):
        self.account("ivy")
        set_switch(MAIL_THROUGH, True)
        client = self.connect()
        self.greet(client)
        self.send_mail(client, "a@example.com", ["ivy" + LOCAL], b"gone\r\n.\r\n")
        # The switch is copied when a connection is accepted; this one keeps it on.
        set_switch(MAIL_THROUGH, False)
        self.dialogue(client, [(b"RSET\r\n", RESET)])
        self.send_mail(client, "a@example.com", ["ivy" + LOCAL], b"also gone\r\n.\r\n")
        self.assertEqual(count("ivy"), 0)


if __name__ == "__main__":
    unittest.main()
