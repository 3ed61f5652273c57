# labels: e2e
"""The ESMTP extensions a client negotiates, each off by default: PIPELINING (RFC 2920), SMTPUTF8
(RFC 6531) and SIZE (RFC 1870) with its limit and its enforcement. Off, every reply is what it
always was; on, a pipelined group is answered whole and in order, UTF-8 addresses reach UTF-8
accounts, and a message over the limit is refused before and after its data with nothing
stored."""
import shutil
import smtplib
import subprocess
import unittest
from email.message import EmailMessage

from marrowin import (PACING_DESIGN, PACING_OFF, SMTP, SMTP_DEFAULT_SIZE_LIMIT,
                      SMTP_ENFORCE_SIZE, SMTP_MAIL_THROUGH, SMTP_PIPELINING, SMTP_SIZE_LIMIT,
                      SMTP_SMTPUTF8, SYSTEM, SYSTEM_PACING, engine, set_switch)
from smtp_support import (ACCEPTED, INVALID, LOCAL, START_INPUT, SmtpCase, count, message,
                          peer_names, recipient_ok, sender_ok, unknown_user)

TOO_LARGE = b"552 5.3.4 Message size exceeds fixed maximum message size\r\n"
NON_ASCII_SENDER = b"553 5.6.7 Non-ASCII addresses not permitted for that sender\r\n"
NON_ASCII_RECIPIENT = b"553 5.6.7 Non-ASCII addresses not permitted for that recipient\r\n"
ZOE = "zoë".encode()  # an account whose name is UTF-8
ZOE_ADDRESS = b"<" + ZOE + LOCAL.encode() + b">"


def set_pacing(profile):
    engine.Server_State(SYSTEM, SYSTEM_PACING, profile, 0)


def set_size_limit(size):
    engine.Server_State(SMTP, SMTP_SIZE_LIMIT, size, 0)


def reset_extensions():
    for setting in (SMTP_PIPELINING, SMTP_SMTPUTF8, SMTP_ENFORCE_SIZE):
        set_switch(SMTP, setting, False)
    set_size_limit(SMTP_DEFAULT_SIZE_LIMIT)


def ehlo_reply(extensions=(), size=b"1024000"):
    """The EHLO reply to a 127.0.0.1 client, extension lines before the last one."""
    host, numeric = peer_names("127.0.0.1")
    return ([b"250-Kestrevane Hello %s [%s], pleased to meet you\r\n" % (host.encode(),
                                                                           numeric.encode()),
             b"250-ENHANCEDSTATUSCODES\r\n", b"250-AUTH PLAIN LOGIN CRAM-MD5\r\n",
             b"250-SIZE %s\r\n" % size] +
            [b"250-%s\r\n" % line for line in extensions] + [b"250 8BITMIME\r\n"])


class ExtensionCase(SmtpCase):
    """One SMTP server without pauses (or with the designed ones) and every extension off."""

    pacing = PACING_OFF

    @classmethod
    def setUpClass(cls):
        set_pacing(cls.pacing)
        try:
            super().setUpClass()
        finally:
            set_pacing(PACING_DESIGN)

    def setUp(self):
        super().setUp()
        reset_extensions()
        self.addCleanup(reset_extensions)

    def ehlo(self, client, extensions=(), size=b"1024000"):
        self.dialogue(client, [(b"EHLO tester\r\n", ehlo_reply(extensions, size))])

    def pipelined_group(self, name):
        """A group written at once, the data with the next group behind its end mark, then a
        second message and QUIT at once: every reply comes, in order, and both messages are
        stored as sent."""
        recipient = b"<%s%s>" % (name.encode(), LOCAL.encode())
        client = self.connect()
        self.ehlo(client, [b"PIPELINING"])
        self.dialogue(client, [
            (b"RSET\r\nMAIL FROM:<a@example.com>\r\nRCPT TO:<nobody%s>\r\nRCPT TO:%s\r\n"
             b"RCPT TO:<far@example.com>\r\nDATA\r\n" % (LOCAL.encode(), recipient),
             [b"250 2.0.0 Reset state\r\n", sender_ok(b"<a@example.com>"),
              unknown_user(b"<nobody%s>" % LOCAL.encode()), recipient_ok(recipient),
              recipient_ok(b"<far@example.com>"), START_INPUT]),
            (b"Subject: one\r\n\r\n..dot\r\n.\r\nMAIL FROM:<b@example.com>\r\nRCPT TO:%s\r\n"
             b"DATA\r\n" % recipient,
             [ACCEPTED, sender_ok(b"<b@example.com>"), recipient_ok(recipient), START_INPUT]),
            (b"Subject: two\r\n\r\nx\r\n.\r\nNOOP\r\nQUIT\r\n",
             [ACCEPTED, b"250 2.0.0 Command ok\r\n",
              b"221 2.0.0 Kestrevane closing connection\r\n"]),
        ])
        self.assertEqual(count(name), 2)
        self.assertEqual(message(name, 0), b"Subject: one\r\n\r\n..dot\r\n.\r\n")
        self.assertEqual(message(name, 1), b"Subject: two\r\n\r\nx\r\n.\r\n")


class EhloTest(ExtensionCase):
    def test_the_ehlo_reply_lists_what_is_on_and_defaults_are_unchanged(self):
        rows = [
            # (pipelining, smtputf8, enforce size, size limit or None), the extension lines, SIZE
            ((False, False, False, None), [], b"1024000"),
            ((True, False, False, None), [b"PIPELINING"], b"1024000"),
            ((False, True, False, None), [b"SMTPUTF8"], b"1024000"),
            ((False, False, True, None), [], b"1024000"),  # enforcing lists nothing new
            ((True, True, True, 5000), [b"PIPELINING", b"SMTPUTF8"], b"5000"),
            ((False, False, False, 0), [], b"0"),  # no fixed maximum (RFC 1870, 4)
            ((False, False, False, -5), [], b"1024000"),  # not a size: ignored
        ]
        for (pipelining, utf8, enforce, size), extensions, listed in rows:
            with self.subTest(pipelining=pipelining, smtputf8=utf8, enforce=enforce, size=size):
                reset_extensions()
                set_switch(SMTP, SMTP_PIPELINING, pipelining)
                set_switch(SMTP, SMTP_SMTPUTF8, utf8)
                set_switch(SMTP, SMTP_ENFORCE_SIZE, enforce)
                if size is not None:
                    set_size_limit(size)
                self.ehlo(self.connect(), extensions, listed)

    def test_settings_are_taken_when_the_connection_is_accepted(self):
        client = self.connect()
        set_switch(SMTP, SMTP_PIPELINING, True)
        set_switch(SMTP, SMTP_SMTPUTF8, True)
        set_size_limit(10)
        self.ehlo(client)
        self.ehlo(self.connect(), [b"PIPELINING", b"SMTPUTF8"], b"10")

    def test_off_the_parameters_are_ignored_as_always(self):
        # Eight-bit addresses, SMTPUTF8 and a SIZE= over the listed limit all pass untouched.
        name = self.account("plain")
        set_size_limit(10)
        client = self.connect()
        self.ehlo(client, size=b"10")
        recipient = b"<%s%s>" % (name.encode(), LOCAL.encode())
        self.dialogue(client, [
            (b"MAIL FROM:<j\xc3\xb3zef@example.com> SMTPUTF8 SIZE=99999\r\n",
             sender_ok(b"<j\xc3\xb3zef@example.com> SMTPUTF8 SIZE=99999")),
            (b"RCPT TO:<\xe9t\xe9@example.com>\r\n", recipient_ok(b"<\xe9t\xe9@example.com>")),
            (b"RCPT TO:%s\r\n" % recipient, recipient_ok(recipient)),
            (b"DATA\r\n", START_INPUT),
            (b"Subject: longer than ten bytes\r\n\r\n.\r\n", ACCEPTED),
        ])
        self.assertEqual(count(name), 1)


class PipeliningTest(ExtensionCase):
    def test_a_pipelined_group_is_answered_whole_and_in_order(self):
        set_switch(SMTP, SMTP_PIPELINING, True)
        self.pipelined_group(self.account("piper"))

    @unittest.skipUnless(shutil.which("swaks"), "swaks is not installed")
    def test_swaks_pipelines_only_when_the_server_lists_it(self):
        name = self.account("swak")
        group = b" -> MAIL FROM:<a@example.com>\n -> RCPT TO:<swak%s>\n -> DATA\n" % LOCAL.encode()

        def swaks():
            result = subprocess.run(
                ["swaks", "--server", "127.0.0.1:%d" % self.port, "--helo", "tester",
                 "--from", "a@example.com", "--to", name + LOCAL, "--body", "piped",
                 "--pipeline"], capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            return result.stdout.replace(b"\r", b"")

        # Off, swaks waits for each reply; on, it writes MAIL, RCPT and DATA as one group.
        self.assertNotIn(group, swaks())
        set_switch(SMTP, SMTP_PIPELINING, True)
        self.assertIn(group, swaks())
        self.assertEqual(count(name), 2)
        self.assertIn(b"\r\n\r\npiped\r\n", message(name, 1))


class PacedPipeliningTest(ExtensionCase):
    """The designed pauses delay a pipelined group; they never drop a line of it."""

    pacing = PACING_DESIGN

    def test_a_pipelined_group_is_answered_whole_and_in_order_with_the_designed_pauses(self):
        set_switch(SMTP, SMTP_PIPELINING, True)
        self.pipelined_group(self.account("slowpiper"))


class SmtpUtf8Test(ExtensionCase):
    def setUp(self):
        super().setUp()
        self.account(ZOE)
        set_switch(SMTP, SMTP_SMTPUTF8, True)

    def test_utf8_addresses_need_smtputf8_and_must_be_utf8(self):
        sender = b"<j\xc3\xb3zef@example.com>"
        rows = [
            # MAIL argument, its reply, RCPT argument (None: not sent), its reply
            (sender + b" SMTPUTF8", sender_ok(sender + b" SMTPUTF8"), ZOE_ADDRESS,
             recipient_ok(ZOE_ADDRESS)),
            (sender + b" SIZE=10 smtputf8", sender_ok(sender + b" SIZE=10 smtputf8"),
             ZOE_ADDRESS, recipient_ok(ZOE_ADDRESS)),
            (sender, NON_ASCII_SENDER, None, None),
            (b"<a@example.com>", sender_ok(b"<a@example.com>"), ZOE_ADDRESS,
             NON_ASCII_RECIPIENT),
            # A value makes it another parameter: the transaction stays ASCII.
            (b"<a@example.com> SMTPUTF8=yes", sender_ok(b"<a@example.com> SMTPUTF8=yes"),
             ZOE_ADDRESS, NON_ASCII_RECIPIENT),
            # Only the address counts, not the parameters after it.
            (b"<a@example.com> X-NOTE=\xc3\xa9", sender_ok(b"<a@example.com> X-NOTE=\xc3\xa9"),
             None, None),
            # Latin-1 and overlong bytes are not UTF-8, SMTPUTF8 or not.
            (b"<\xe9t\xe9@example.com> SMTPUTF8", INVALID, None, None),
            (b"<\xc0\xafx@example.com> SMTPUTF8", INVALID, None, None),
            (b"<a@example.com> SMTPUTF8", sender_ok(b"<a@example.com> SMTPUTF8"),
             b"<zo\xeb%s>" % LOCAL.encode(), INVALID),
            # Names are matched byte for byte: another letter is another user.
            (b"<a@example.com> SMTPUTF8", sender_ok(b"<a@example.com> SMTPUTF8"),
             b"<zo\xc3\xa9%s>" % LOCAL.encode(), unknown_user(b"<zo\xc3\xa9%s>" % LOCAL.encode())),
        ]
        client = self.connect()
        self.ehlo(client, [b"SMTPUTF8"])
        for mail, mail_reply, rcpt, rcpt_reply in rows:
            with self.subTest(mail=mail, rcpt=rcpt):
                steps = [(b"RSET\r\n", b"250 2.0.0 Reset state\r\n"),
                         (b"MAIL FROM:" + mail + b"\r\n", mail_reply)]
                if rcpt is not None:
                    steps.append((b"RCPT TO:" + rcpt + b"\r\n", rcpt_reply))
                self.dialogue(client, steps)
        self.assertEqual(count(ZOE), 0)

    def test_smtplib_delivers_to_a_utf8_address(self):
        mail = EmailMessage()
        mail["From"] = "józef@example.com"
        mail["To"] = ZOE.decode() + LOCAL
        mail["Subject"] = "cześć"
        mail.set_content("Grüße\n")
        client = smtplib.SMTP("127.0.0.1", self.port, local_hostname="tester", timeout=15)
        self.addCleanup(client.close)
        # smtplib asks for SMTPUTF8 itself because the addresses need it and the server lists it.
        self.assertEqual(client.send_message(mail), {})
        client.quit()
        self.assertEqual(count(ZOE), 1)
        self.assertIn("To: zoë@kestrevane.localhost".encode(), message(ZOE, 0))

        set_switch(SMTP, SMTP_SMTPUTF8, False)
        client = smtplib.SMTP("127.0.0.1", self.port, local_hostname="tester", timeout=15)
        self.addCleanup(client.close)
        with self.assertRaises(smtplib.SMTPNotSupportedError):
            client.send_message(mail)
        client.quit()
        self.assertEqual(count(ZOE), 1)


class SizeTest(ExtensionCase):
    def setUp(self):
        super().setUp()
        self.name = self.account("sizer")
        self.recipient = b"<sizer%s>" % LOCAL.encode()
        set_size_limit(100)
        set_switch(SMTP, SMTP_ENFORCE_SIZE, True)

    def transaction(self, client, size_parameter=b""):
        self.dialogue(client, [
            (b"MAIL FROM:<a@example.com>%s\r\n" % size_parameter,
             sender_ok(b"<a@example.com>" + size_parameter)),
            (b"RCPT TO:%s\r\n" % self.recipient, recipient_ok(self.recipient)),
            (b"DATA\r\n", START_INPUT)])

    def test_a_larger_size_is_refused_at_mail(self):
        client = self.connect()
        self.ehlo(client, size=b"100")
        for parameter in (b" SIZE=101", b" size=99999999999999999999999",
                          b" BODY=8BITMIME SIZE=101"):
            with self.subTest(parameter=parameter):
                self.dialogue(client, [(b"MAIL FROM:<a@example.com>%s\r\n" % parameter, TOO_LARGE),
                                       # No transaction was started.
                                       (b"RCPT TO:%s\r\n" % self.recipient,
                                        b"503 5.5.2 Sender first\r\n")])
        # At the limit, and a value that is no number (ignored as ever), are taken.
        self.transaction(client, b" SIZE=100")
        self.assertEqual(client.command(b"x" * 98 + b"\r\n.\r\n"), ACCEPTED)
        self.dialogue(client, [(b"MAIL FROM:<a@example.com> SIZE=lots\r\n",
                                sender_ok(b"<a@example.com> SIZE=lots"))])
        self.assertEqual(count(self.name), 1)

    def test_a_larger_message_is_refused_after_its_data_and_not_stored(self):
        client = self.connect()
        self.ehlo(client, size=b"100")
        # The size is the message's own: a stuffed dot does not count, nor does the end mark.
        exactly = b"..\r\n" + b"y" * 95 + b"\r\n.\r\n"
        for data, reply in ((b"x" * 99 + b"\r\n.\r\n", TOO_LARGE), (exactly, ACCEPTED),
                            (b"z" * 5000 + b"\r\n.\r\n", TOO_LARGE)):
            with self.subTest(size=len(data)):
                self.transaction(client, b" SIZE=50")  # a SIZE= that understates changes nothing
                self.assertEqual(client.command(data), reply)
        # The refusal ended the transaction only: the session carries on.
        self.dialogue(client, [(b"RCPT TO:%s\r\n" % self.recipient, b"503 5.5.2 Sender first\r\n"),
                               (b"NOOP\r\n", b"250 2.0.0 Command ok\r\n")])
        self.assertEqual(count(self.name), 1)
        self.assertEqual(message(self.name, 0), exactly)

        # Mail-through discards every message, but one over the limit is still refused.
        set_switch(SMTP, SMTP_MAIL_THROUGH, True)
        client = self.connect()
        self.ehlo(client, size=b"100")
        self.transaction(client)
        self.assertEqual(client.command(b"x" * 200 + b"\r\n.\r\n"), TOO_LARGE)

    def test_smtplib_states_the_size_and_is_refused_at_mail(self):
        client = smtplib.SMTP("127.0.0.1", self.port, local_hostname="tester", timeout=15)
        self.addCleanup(client.close)
        with self.assertRaises(smtplib.SMTPSenderRefused) as caught:
            client.sendmail("a@example.com", ["sizer" + LOCAL], "Subject: big\r\n\r\n" + "x" * 200)
        self.assertEqual(caught.exception.smtp_code, 552)
        self.assertEqual(client.sendmail("a@example.com", ["sizer" + LOCAL], "Subject: s\r\n\r\nx"),
                         {})
        client.quit()
        self.assertEqual(count(self.name), 1)


if __name__ == "__main__":
    unittest.main()
