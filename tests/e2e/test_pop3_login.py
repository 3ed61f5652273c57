# labels: e2e
"""POP3 logins: the maildrop claim, APOP, and which identifiers UIDL shows."""
import unittest

from marrowin import POP3, POP3_RANDOM_UIDL, Servers, set_switch
from pop3_support import (SIGN_OFF, Pop3Client, apop_digest, count_messages, new_account,
                          send_mail, set_account)

TEXT = b"Subject: t\r\n\r\nbody\r\n.\r\n"  # 20 octets to the client: no end line


class Pop3LoginTest(unittest.TestCase):
    def setUp(self):
        self.servers = Servers()
        self.port = self.servers.start(POP3)
        set_switch(POP3, POP3_RANDOM_UIDL, False)

    def tearDown(self):
        set_switch(POP3, POP3_RANDOM_UIDL, False)
        self.servers.close()

    def connect(self):
        client = Pop3Client(self.port)
        self.addCleanup(client.close)
        return client

    def test_second_login_is_locked_out_until_the_first_session_has_quit(self):
        name = new_account()
        first, second = self.connect(), self.connect()
        self.assertNotEqual(first.timestamp, second.timestamp)
        first.login(name, "secret")
        locked = b"-ERR [AUTH] %s is locked.\r\n" % name.encode()
        self.assertEqual(second.command("USER %s\r\n" % name),
                         b"+OK Password required for %s.\r\n" % name.encode())
        self.assertEqual(second.command("PASS secret\r\n"), locked)
        self.assertEqual(second.apop(name, "secret"), locked)
        # The claim goes with QUIT, before the sign-off reply and the close a second later: a
        # client that reconnects at once must not find its own mailbox locked.
        self.assertEqual(first.command("QUIT\r\n"), SIGN_OFF)
        self.assertEqual(second.command("PASS secret\r\n"),
                         b"+OK %s has 0 messages in 0 octets.\r\n" % name.encode())
        self.assertEqual(second.quit(), (SIGN_OFF, True))

    def test_a_dropped_connection_releases_the_maildrop(self):
        name = new_account()
        first = self.connect()
        first.login(name, "secret")
        first.close()
        second = self.connect()
        self.assertEqual(second.command("USER %s\r\n" % name)[:3], b"+OK")
        for attempt in range(10):  # until the first session's close step has run
            reply = second.command("PASS secret\r\n")
            if not reply.startswith(b"-ERR [AUTH]"):
                break
        self.assertEqual(reply, b"+OK %s has 0 messages in 0 octets.\r\n" % name.encode())

    def test_apop(self):
        name = new_account(password="Tanstaaf")
        send_mail(name, TEXT, count=2)
        client = self.connect()
        digest = apop_digest(client.timestamp, "Tanstaaf")
        incorrect = b"-ERR [AUTH] Password supplied for %s is incorrect.\r\n"
        for command, expected in [
            ("APOP\r\n", b"-ERR Too few arguments for the APOP command.\r\n"),
            ("APOP %s\r\n" % name, b"-ERR Too few arguments for the APOP command.\r\n"),
            ("APOP %s %s\r\n" % (name, digest.upper()), incorrect % name.encode()),
            ("APOP %s %s \r\n" % (name, digest), incorrect % name.encode()),
            ("APOP %s %s\r\n" % (name, apop_digest(client.timestamp, "tanstaaf")),
             incorrect % name.encode()),
            # An unknown name counts as an empty password, and is refused like a wrong digest.
            ("APOP ghost %s\r\n" % apop_digest(client.timestamp, ""), incorrect % b"ghost"),
            ("APOP %s %s\r\n" % (name, digest),
             b"+OK %s has 2 messages in 40 octets.\r\n" % name.encode()),
            ("APOP %s %s\r\n" % (name, digest), b"-ERR Already Authenticated\r\n"),
            ("USER %s\r\n" % name, b"-ERR [AUTH] authentication failure.\r\n"),
            ("STAT\r\n", b"+OK 2 40\r\n"),
        ]:
            self.assertEqual(client.command(command), expected, command)
        self.assertEqual(client.quit(), (SIGN_OFF, True))

    def uidl_of_login(self, name):
        client = self.connect()
        self.assertEqual(client.apop(name, "secret")[:3], b"+OK")
        uids = client.uidl()
        self.assertEqual(client.command("DELE 1\r\n"), b"+OK Message 1 has been deleted\r\n")
        self.assertEqual(client.quit(), (SIGN_OFF, True))
        return uids

    def test_identifiers_stay_unless_random_uidl_is_on_and_dele_changes_nothing(self):
        name = new_account()
        send_mail(name, TEXT, count=3)
        first = self.uidl_of_login(name)
        self.assertEqual(len(set(first.values())), 3)
        for uid in first.values():
            self.assertRegex(uid, rb"^\d{14}\.[A-Za-z0-9]{11}$")
        # DELE and QUIT left every message in place, under its stored identifier.
        self.assertEqual(self.uidl_of_login(name), first)
        self.assertEqual(count_messages(name), 3)

        set_switch(POP3, POP3_RANDOM_UIDL, True)
        random_one = self.uidl_of_login(name)
        random_two = self.uidl_of_login(name)
        self.assertEqual(sorted(random_one), [1, 2, 3])
        self.assertEqual(len(set(random_one.values())), 3)
        for before, after in ((first, random_one), (random_one, random_two)):
            for number in (1, 2, 3):
                self.assertNotEqual(before[number], after[number])

        set_switch(POP3, POP3_RANDOM_UIDL, False)
        self.assertEqual(self.uidl_of_login(name), first)

    def test_mail_to_admin_shows_one_identifier_in_every_mailbox(self):
        set_account("admin", "vorpa")
        names = [new_account(), new_account()]
        send_mail("admin", TEXT)
        clients = [self.connect() for _ in names]
        seen = []
        for client, name in zip(clients, names):
            self.assertEqual(client.apop(name, "secret"),
                             b"+OK %s has 1 messages in 20 octets.\r\n" % name.encode())
            seen.append(client.uidl())
        self.assertEqual(seen[0], seen[1])
        for client in clients:
            self.assertEqual(client.quit(), (SIGN_OFF, True))


if __name__ == "__main__":
    unittest.main()
