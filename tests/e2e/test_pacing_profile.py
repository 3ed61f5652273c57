# labels: e2e
"""The pacing profile on the shipped library: with pacing off both servers carry long dialogues
whole and in order (a burst of eight hundred commands written at once, a hundred RETRs), mail
that arrives without a pause still gets a UIDL of its own, a start says so in the SYSTEM log,
and the next start with the designed profile is as before. Nothing here measures time; bench/
does."""
import base64
import poplib
import unittest

from marrowin import (PACING_DESIGN, PACING_OFF, POP3, SMTP, SYSTEM, SYSTEM_PACING, Client,
                      Servers, count_messages, delete_account, engine, send_mail, set_account)

LOCAL = "@kestrevane.localhost"
OFF_LINE = r"(SMTP|POP3) Pacing off: no deliberate pauses"


def set_pacing(profile):
    engine.Server_State(SYSTEM, SYSTEM_PACING, profile, 0)


class PacingOffTest(unittest.TestCase):
    def setUp(self):
        set_pacing(PACING_OFF)
        self.addCleanup(set_pacing, PACING_DESIGN)
        self.servers = Servers(traffic_windows=False)
        self.addCleanup(self.servers.close)
        self.smtp = self.servers.start(SMTP)
        self.pop3 = self.servers.start(POP3)
        self.servers.system.wait_for(OFF_LINE, count=2)
        set_account("brisk", "quick")
        self.addCleanup(delete_account, "brisk")

    def test_a_burst_of_two_hundred_messages_is_answered_whole_and_in_order(self):
        plain = base64.b64encode(b"\0brisk\0quick")
        burst = [b"EHLO burst", b"AUTH PLAIN " + plain]
        expected = [b"235 2.0.0 Authentication successful"]
        for number in range(200):
            burst += [b"MAIL FROM:<a@example.com>", b"RCPT TO:<brisk%s>" % LOCAL.encode(), b"DATA",
                      b"Subject: %d\r\n\r\n.leading dot %d\r\n." % (number, number)]
            expected += [b"250 2.1.0 <a@example.com>... Sender ok",
                         b"250 2.1.5 <brisk%s>... Recipient ok" % LOCAL.encode(),
                         b"354 Start mail input; end with <CRLF>.<CRLF>",
                         b"250 2.0.0 Message accepted for delivery"]
        burst.append(b"QUIT")
        client = Client(self.smtp)
        self.addCleanup(client.close)
        client.send(b"\r\n".join(burst) + b"\r\n")
        client.line()  # the greeting
        while not client.line().startswith(b"250 "):  # the EHLO reply's last line
            pass
        replies = [client.line().rstrip(b"\r\n") for _ in expected]
        self.assertEqual(replies, expected)
        self.assertTrue(client.line().startswith(b"221 "))
        self.assertEqual(count_messages("brisk"), 200)

        pop = poplib.POP3("127.0.0.1", self.pop3, timeout=20)
        pop.user("brisk")
        pop.pass_("quick")
        self.assertEqual(len({line.split()[1] for line in pop.uidl()[1]}), 200)
        for number in (1, 100, 200):
            self.assertEqual(pop.retr(number)[1],
                             [b"Subject: %d" % (number - 1), b"", b".leading dot %d" % (number - 1)])
        pop.quit()

    def test_injected_copies_are_all_handed_out(self):
        send_mail("brisk", "Subject: injected\r\n\r\nsame text\r\n", count=100)
        pop = poplib.POP3("127.0.0.1", self.pop3, timeout=20)
        pop.user("brisk")
        pop.pass_("quick")
        self.assertEqual(pop.stat()[0], 100)
        uidls = {line.split()[1] for line in pop.uidl()[1]}
        self.assertEqual(len(uidls), 100)
        for number in range(1, 101):
            self.assertEqual(pop.retr(number)[1], [b"Subject: injected", b"", b"same text"])
        pop.quit()


class ProfileChoiceTest(unittest.TestCase):
    def test_the_profile_is_read_at_each_start_and_unknown_values_are_ignored(self):
        servers = Servers(traffic_windows=False)
        self.addCleanup(servers.close)
        self.addCleanup(set_pacing, PACING_DESIGN)
        set_pacing(PACING_OFF)
        set_pacing(7)  # not a profile: the setting stays off
        port = servers.start(SMTP)
        servers.system.wait_for(r"SMTP Pacing off")

        set_pacing(PACING_DESIGN)
        engine.Server_Close(SMTP)
        servers.system.clear()
        servers.start(SMTP, port=port)
        text = servers.system.text.decode("latin-1")
        self.assertIn("accept port %d ready" % port, text)
        self.assertNotIn("Pacing", text)
        client = Client(port)
        self.addCleanup(client.close)
        self.assertEqual(client.line(), b"220 KestreVane Server ready ESMTP\r\n")


if __name__ == "__main__":
    unittest.main()
