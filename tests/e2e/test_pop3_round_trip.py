# labels: e2e
"""POP3 together with SMTP: a POP3 login opens the relay gate, and mail sent over SMTP comes back
over POP3 byte for byte."""
import poplib
import smtplib
import time
import unittest

from marrowin import POP3, SMTP, SMTP_AUTH_REQUIRED, SMTP_POP_BEFORE_SMTP, Servers, set_switch
from pop3_support import SIGN_OFF, Pop3Client, count_messages, new_account, send_mail
from smtp_support import message

LOCAL = "@kestrevane.localhost"
# The other POP3 suites log in from 127.0.0.1; a login from there would already open the gate.
HOST = "::1"
MESSAGE = (b"From: sender@example.com\r\nSubject: round trip\r\n\r\nfirst line\r\n"
           b".leading dot\r\n\r\n  indented\r\n")


class Pop3RoundTripTest(unittest.TestCase):
    def setUp(self):
        self.servers = Servers()
        self.pop3_port = self.servers.start(POP3, ipv6=1)
        self.smtp_port = self.servers.start(SMTP, ipv6=1)
        for setting in (SMTP_AUTH_REQUIRED, SMTP_POP_BEFORE_SMTP):
            set_switch(SMTP, setting, True)

    def tearDown(self):
        for setting in (SMTP_AUTH_REQUIRED, SMTP_POP_BEFORE_SMTP):
            set_switch(SMTP, setting, False)
        self.servers.close()

    def send(self, recipient):
        client = smtplib.SMTP(HOST, self.smtp_port, local_hostname="tester", timeout=15)
        self.addCleanup(client.close)
        refused = client.sendmail("sender@example.com", [recipient], MESSAGE)
        client.quit()
        return refused

    def test_pop3_login_opens_the_relay_gate_and_mail_comes_back_unchanged(self):
        name = new_account()
        with self.assertRaises(smtplib.SMTPRecipientsRefused) as caught:
            self.send(name + LOCAL)
        self.assertEqual(caught.exception.recipients[name + LOCAL][0], 550)

        pop = poplib.POP3(HOST, self.pop3_port, timeout=20)
        pop.user(name)
        pop.pass_("secret")
        pop.quit()
        pop.close()

        self.assertEqual(self.send(name + LOCAL), {})
        deadline = time.monotonic() + 10
        while count_messages(name) < 1 and time.monotonic() < deadline:
            time.sleep(0.05)

        # What smtplib put on the wire after DATA: the leading dot doubled, then the end line.
        wire = MESSAGE.replace(b"\r\n.", b"\r\n..") + b".\r\n"
        client = Pop3Client(self.pop3_port, HOST)
        self.addCleanup(client.close)
        client.login(name, "secret")
        # The count is of the message as sent, not of its stuffed wire form.
        self.assertEqual(client.command("RETR 1\r\n"), b"+OK %d octets\r\n" % len(MESSAGE))
        self.assertEqual(client.exact(len(wire)), wire)
        self.assertEqual(client.quit(), (SIGN_OFF, True))

    def test_injected_mail_comes_back_through_poplib_as_written(self):
        # Plain texts: a last line that ends in a dot, lines that begin with one, a line of one
        # dot, an unended last line, and texts ending with the end mark that have a line of one
        # dot before it (not wire form, so stuffed as plain). Each comes back as its lines, the
        # sizes the server gives are what poplib receives, and showing the stored mail and
        # sending that again stores it unchanged.
        plain = [
            b"Subject: thanks\r\n\r\nSee you.\r\nThanks.\r\n",
            b"Subject: dots\r\n\r\n.leading\r\n.\r\n..two\r\nafter the lone dot\r\n",
            b"Subject: unended\r\n\r\nno line end",
            b"Subject: two ends\r\n\r\nfirst\r\n.\r\nsecond\r\n.\r\n",
            b".\r\nSubject: starts with its end\r\n.\r\n",
        ]
        name = new_account("inject")
        for text in plain:
            send_mail(name, text)
        send_mail(name, message(name, 1))  # the stored wire form, sent again
        # From 127.0.0.1: a login from HOST would open the relay gate the other test closes.
        pop = poplib.POP3("127.0.0.1", self.pop3_port, timeout=20)
        self.addCleanup(pop.close)
        pop.user(name)
        login = pop.pass_("secret")
        total = 0
        for number, text in enumerate(plain + [None], 1):
            response, lines, octets = pop.retr(number)
            if text is not None:
                self.assertEqual(lines, text.split(b"\r\n")[:len(text.splitlines())], text)
            self.assertEqual(response, b"+OK %d octets" % octets)
            self.assertEqual(pop.list(number), b"+OK %d %d" % (number, octets))
            total += octets
        self.assertEqual(pop.retr(len(plain) + 1)[1], pop.retr(2)[1])
        self.assertEqual(message(name, len(plain)), message(name, 1))
        self.assertEqual(pop.stat(), (len(plain) + 1, total))
        self.assertEqual(login, b"+OK %s has %d messages in %d octets." % (name.encode(),
                                                                          len(plain) + 1, total))
        pop.quit()


if __name__ == "__main__":
    unittest.main()
