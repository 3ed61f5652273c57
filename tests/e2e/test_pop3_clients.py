# labels: e2e
"""Real POP3 clients against the server: Python's poplib and curl."""
import os
import poplib
import shutil
import subprocess
import unittest

from marrowin import POP3, Servers
from pop3_support import count_messages, new_account, send_mail

FIRST = b"From: a@kestrevane.localhost\r\nSubject: one\r\n\r\nHello\r\n..dotted\r\nBye\r\n.\r\n"
SECOND = b"Subject: two\r\n\r\nx\r\n.\r\n"

# A sanitizer runtime preloaded for the engine's sake makes curl hang at start-up.
CURL_ENV = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}


class Pop3ClientsTest(unittest.TestCase):
    def setUp(self):
        self.servers = Servers()
        self.port = self.servers.start(POP3)
        self.name = new_account(password="p4ss word")
        send_mail(self.name, FIRST)
        send_mail(self.name, SECOND)

    def tearDown(self):
        self.servers.close()

    def test_poplib_user_pass(self):
        pop = poplib.POP3("127.0.0.1", self.port, timeout=20)
        self.addCleanup(pop.close)
        pop.user(self.name)
        login = pop.pass_("p4ss word")
        # poplib undoes the dot-stuffing and drops the end line; every size the server gives
        # is of what poplib keeps (RFC 1939, 11).
        response, lines, first = pop.retr(1)
        self.assertEqual(lines, [b"From: a@kestrevane.localhost", b"Subject: one", b"",
                                 b"Hello", b".dotted", b"Bye"])
        self.assertEqual(first, len(FIRST) - 4)
        second = pop.retr(2)[2]
        self.assertEqual(second, len(SECOND) - 3)
        self.assertEqual(response, b"+OK %d octets" % first)
        self.assertEqual(login, b"+OK %s has 2 messages in %d octets." % (self.name.encode(),
                                                                         first + second))
        self.assertEqual(pop.stat(), (2, first + second))
        self.assertEqual(pop.list()[1], [b"1 %d" % first, b"2 %d" % second])
        self.assertEqual(pop.list(2), b"+OK 2 %d" % second)
        uids = pop.uidl()[1]
        self.assertEqual([line.split()[0] for line in uids], [b"1", b"2"])
        self.assertEqual(pop.top(1, 1)[1],
                         [b"From: a@kestrevane.localhost", b"Subject: one", b"", b"Hello"])
        self.assertEqual(pop.dele(1), b"+OK Message 1 has been deleted")
        self.assertEqual(pop.stat(), (1, second))
        with self.assertRaises(poplib.error_proto):
            pop.retr(1)
        self.assertEqual(pop.rset(), b"+OK Maildrop has 2 message (%d octets)" % (first + second))
        pop.dele(2)
        self.assertEqual(pop.quit(), b"+OK KestreVane POP server signing off.")
        self.assertEqual(count_messages(self.name), 2)

    def test_poplib_apop(self):
        pop = poplib.POP3("127.0.0.1", self.port, timeout=20)
        self.addCleanup(pop.close)
        self.assertEqual(pop.apop(self.name, "p4ss word"),
                         b"+OK %s has 2 messages in %d octets." % (self.name.encode(),
                                                                  len(FIRST) - 4 + len(SECOND) - 3))
        self.assertEqual(pop.retr(2)[1], [b"Subject: two", b"", b"x"])
        pop.quit()

    @unittest.skipUnless(shutil.which("curl"), "curl is not installed")
    def test_curl_lists_and_retrieves(self):
        # curl logs in with APOP because the greeting carries a timestamp.
        def curl(path):
            return subprocess.run(
                ["curl", "-sS", "--max-time", "30", "-u", self.name + ":p4ss word",
                 "pop3://127.0.0.1:%d/%s" % (self.port, path)],
                capture_output=True, check=True, env=CURL_ENV).stdout

        self.assertEqual(curl(""), b"1 %d\r\n2 %d\r\n" % (len(FIRST) - 4, len(SECOND) - 3))
        # curl leaves without QUIT; the maildrop is free once that session has closed.
        self.servers.pop3_window.wait_for(r"<<<<<<<<close>>>>>>>>")
        # curl hands over the message without the end line, dot-stuffing undone.
        self.assertEqual(curl("1"), FIRST[:-3].replace(b"\r\n..", b"\r\n."))


if __name__ == "__main__":
    unittest.main()
