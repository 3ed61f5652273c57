# labels: e2e
"""MAIL, RCPT and DATA: the order of their checks, the relay gate and mail-through."""
import unittest

from marrowin import SMTP, SMTP_AUTH_REQUIRED, SMTP_MAIL_THROUGH, set_switch
from smtp_support import (ACCEPTED, AUTH_OK, HELLO_FIRST, INVALID, LOCAL, MAIL_PARAMETER,
                          RCPT_PARAMETER, RECIPIENT_FIRST, RESET, SENDER_ALREADY, SENDER_FIRST,
                          START_INPUT, UNRECOGNIZED, SmtpCase, b64, count, message, recipient_ok,
                          relay_rejected, sender_ok, unknown_user)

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
            (b"MAIL FROM:<nobody>\r\n", INVALID),           # no "@"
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
            # The reply to DATA ended the transaction: no sender, no recipients, and the next
            # MAIL starts a new one on the same connection.
            (b"DATA\r\n", SENDER_FIRST),
            (b"MAIL FROM:<a@example.com>\r\n", sender_ok(b"<a@example.com>")),
            (b"DATA\r\n", RECIPIENT_FIRST),
            (b"RCPT TO:<bob" + LOCAL.encode() + b">\r\n", recipient_ok(b"<bob" + LOCAL.encode() + b">")),
            (b"DATA\r\n", START_INPUT),
            (b"Subject: two\r\n\r\nbody\r\n.\r\n", ACCEPTED),
            (b"RSET\r\n", RESET),
            (b"DATA\r\n", SENDER_FIRST),
            (b"MAIL FROM:<a@example.com>\r\n", sender_ok(b"<a@example.com>")),
        ])
        # Each recipient list went with its own message: bob got each once.
        self.assertEqual(count("bob"), 2)
        self.assertEqual(message("bob", 0), b"Subject: one\r\n\r\nbody\r\n.\r\n")
        self.assertEqual(message("bob", 1), b"Subject: two\r\n\r\nbody\r\n.\r\n")


class RelayGateTest(SmtpCase):
    def test_authentication_required_refuses_every_recipient_until_auth(self):
        self.account("bob", "secret")
        set_switch(SMTP, SMTP_AUTH_REQUIRED, True)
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


class MailThroughTest(SmtpCase):
    def test_mail_through_answers_normally_and_stores_nothing(self):
        self.account("ivy")
        set_switch(SMTP, SMTP_MAIL_THROUGH, True)
        client = self.connect()
        self.greet(client)
        self.send_mail(client, "a@example.com", ["ivy" + LOCAL], b"gone\r\n.\r\n")
        # The switch is copied when a connection is accepted; this one keeps it on.
        set_switch(SMTP, SMTP_MAIL_THROUGH, False)
        self.dialogue(client, [(b"RSET\r\n", RESET)])
        self.send_mail(client, "a@example.com", ["ivy" + LOCAL], b"also gone\r\n.\r\n")
        self.assertEqual(count("ivy"), 0)


if __name__ == "__main__":
    unittest.main()
