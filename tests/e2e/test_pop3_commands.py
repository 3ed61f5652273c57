# labels: e2e
"""POP3 commands as golden dialogues: every reply compared byte for byte."""
import unittest

from marrowin import POP3, Servers
from pop3_support import SIGN_OFF, Pop3Client, count_messages, new_account, send_mail

UNKNOWN = b"-ERR Unkown Command.\r\n"
THREE = [b"A: 1\r\n\r\none\r\n.\r\n", b"B: 22\r\n\r\ntwo\r\n.\r\n", b"C: 3\r\n\r\n3\r\n.\r\n"]
# Their sizes as the client keeps them (RFC 1939, 11), without the end line: 13, 14 and 11.


class Pop3CommandTest(unittest.TestCase):
    def setUp(self):
        self.servers = Servers()
        self.port = self.servers.start(POP3)

    def tearDown(self):
        self.servers.close()

    def connect(self):
        client = Pop3Client(self.port)
        self.addCleanup(client.close)
        return client

    def dialogue(self, client, exchanges):
        for command, expected in exchanges:
            self.assertEqual(client.command(command), expected, command)

    def test_commands_before_login(self):
        client = self.connect()
        self.dialogue(client, [
            ("STAT\r\n", UNKNOWN),
            ("LIST\r\n", UNKNOWN),
            ("RETR 1\r\n", UNKNOWN),
            ("TOP 1 1\r\n", UNKNOWN),
            ("DELE 1\r\n", UNKNOWN),
            ("RSET\r\n", UNKNOWN),
            ("NOOP\r\n", UNKNOWN),
            ("UIDL\r\n", UNKNOWN),
            ("PASS secret\r\n", b"-ERR USER Command first.\r\n"),
            ("USER\r\n", b"-ERR Too few arguments for the USER command.\r\n"),
            ("PASS secret\r\n", b"-ERR USER Command first.\r\n"),
        ])
        self.assertEqual(client.quit(), (SIGN_OFF, True))

    def test_capa_lists_what_the_server_offers_in_both_states(self):
        name = new_account()
        client = self.connect()
        capabilities = [b"USER\r\n", b"TOP\r\n", b"UIDL\r\n",
                        b"IMPLEMENTATION Marrowin 1.41\r\n", b".\r\n"]
        for command in ("CAPA\r\n", "capa extra\r\n"):
            self.assertEqual(client.command(command), b"+OK Capability list follows\r\n")
            self.assertEqual([client.line() for _ in capabilities], capabilities)
        client.login(name, "secret")
        self.assertEqual(client.command("CAPA\r\n"), b"+OK Capability list follows\r\n")
        self.assertEqual([client.line() for _ in capabilities], capabilities)
        self.assertEqual(client.command("NOOP\r\n"), b"+OK Command ok\r\n")

    def test_user_and_pass_then_commands_after_login(self):
        name = new_account()
        send_mail(name, THREE[0])
        client = self.connect()
        self.dialogue(client, [
            ("user ghost x\r\n", b"-ERR ghost x is Unkown User.\r\n"),
            # An unknown user may still try a password; the reply does not tell which was wrong.
            ("PASS secret\r\n", b"-ERR [AUTH] Password supplied for ghost x is incorrect.\r\n"),
            ("USER %s\r\n" % name, b"+OK Password required for %s.\r\n" % name.encode()),
            ("PASS\r\n", b"-ERR PASS Command.\r\n"),
            ("pass Secret\r\n", b"-ERR [AUTH] Password supplied for %s is incorrect.\r\n"
             % name.encode()),
            # The same USER still stands after a refused password.
            ("PASS secret\r\n", b"+OK %s has 1 messages in 13 octets.\r\n" % name.encode()),
            ("USER %s\r\n" % name, b"-ERR [AUTH] authentication failure.\r\n"),
            ("PASS secret\r\n", b"-ERR [AUTH] authentication failure.\r\n"),
            ("APOP %s 0123\r\n" % name, b"-ERR Already Authenticated\r\n"),
            ("noop\r\n", b"+OK Command ok\r\n"),
            ("STAT\r\n", b"+OK 1 13\r\n"),
            ("RETR\r\n", b"-ERR Too few arguments for the RETR command.\r\n"),
            ("TOP\r\n", b"-ERR Too few arguments for the TOP command.\r\n"),
            ("DELE\r\n", b"-ERR Too few arguments for the DELE command.\r\n"),
            ("LIST 1\r\n", b"+OK 1 13\r\n"),
            ("UIDL2\r\n", UNKNOWN),
        ])
        self.assertEqual(client.quit(), (SIGN_OFF, True))

    def test_deleted_message_keeps_the_numbers_of_the_others_until_rset(self):
        name = new_account()
        for text in THREE:
            send_mail(name, text)
        client = self.connect()
        client.login(name, "secret")
        uids = client.uidl()
        self.assertEqual(sorted(uids), [1, 2, 3])
        self.dialogue(client, [
            ("DELE 2\r\n", b"+OK Message 2 has been deleted\r\n"),
            ("RETR 2\r\n", b"-ERR Message 2 does not exist.\r\n"),
            ("LIST 2\r\n", b"-ERR Message 2 does not exist.\r\n"),
            ("DELE 2\r\n", b"-ERR Message 2 does not exist.\r\n"),
            ("TOP 2 0\r\n", b"-ERR Message 2 does not exist.\r\n"),
            ("UIDL 2\r\n", b"-ERR Message 2 does not exist.\r\n"),
            ("UIDL 3\r\n", b"+OK 3 " + uids[3] + b"\r\n"),
            ("STAT\r\n", b"+OK 2 24\r\n"),
        ])
        self.assertEqual([client.command("LIST\r\n")] + client.lines_until_end(),
                         [b"+OK 2 message (24 octets)\r\n", b"1 13\r\n", b"3 11\r\n", b".\r\n"])
        self.assertEqual(client.uidl(), {1: uids[1], 3: uids[3]})
        self.dialogue(client, [
            ("RSET\r\n", b"+OK Maildrop has 3 message (38 octets)\r\n"),
            ("LIST 2\r\n", b"+OK 2 14\r\n"),
            ("DELE 1\r\n", b"+OK Message 1 has been deleted\r\n"),
        ])
        self.assertEqual(client.quit(), (SIGN_OFF, True))
        # Nothing of the session's deletions reaches the mailbox.
        self.assertEqual(count_messages(name), 3)

    def test_message_numbers_out_of_range(self):
        name = new_account()
        send_mail(name, THREE[0], count=2)
        client = self.connect()
        client.login(name, "secret")
        self.dialogue(client, [
            ("RETR 0\r\n", b"-ERR Message 0 does not exist.\r\n"),
            ("RETR x\r\n", b"-ERR Message 0 does not exist.\r\n"),
            ("LIST \r\n", b"-ERR Message 0 does not exist.\r\n"),
            ("RETR 3\r\n", b"-ERR Message 3 does not exist.\r\n"),
            ("RETR 123456\r\n", b"-ERR Message 12345 does not exist.\r\n"),
            ("DELE 100000\r\n", b"-ERR Message 100000 does not exist.\r\n"),
            ("UIDL 0\r\n", b"-ERR Message 0 out of range.\r\n"),
            ("UIDL 3\r\n", b"-ERR Message 3 out of range.\r\n"),
            ("LIST 2x\r\n", b"+OK 2 13\r\n"),
        ])
        self.assertEqual(client.quit(), (SIGN_OFF, True))

    def test_retr_sends_the_stored_bytes_and_top_the_head(self):
        name = new_account()
        text = (b"From: a@b\r\nSubject: s\r\n\r\nline one\r\n..dotted stays doubled\r\n"
                b"line three\r\n.\r\n")
        send_mail(name, text)
        client = self.connect()
        client.login(name, "secret")
        # The count leaves out the end line and the stuffed dot; the stored bytes go out as
        # they are.
        self.assertEqual(client.command("RETR 1\r\n"), b"+OK %d octets\r\n" % (len(text) - 4))
        self.assertEqual(client.exact(len(text)), text)
        # Nothing follows the stored text: the next reply comes straight after it.
        for command in ("TOP 1\r\n", "TOP 1 0\r\n"):
            self.assertEqual(client.command(command), b"+OK Message follows\r\n")
            self.assertEqual(client.lines_until_end(),
                             [b"From: a@b\r\n", b"Subject: s\r\n", b"\r\n", b".\r\n"])
        self.assertEqual(client.command("TOP 1 1\r\n"), b"+OK Message follows\r\n")
        self.assertEqual(client.exact(len(text) - 39), text[:-39])
        self.assertEqual(client.line(), b".\r\n")
        # More lines than the body has: all of it but the stored end line, then our own.
        self.assertEqual(client.command("TOP 1 5\r\n"), b"+OK Message follows\r\n")
        self.assertEqual(client.exact(len(text) - 3), text[:-3])
        self.assertEqual(client.line(), b".\r\n")
        self.assertEqual(client.quit(), (SIGN_OFF, True))


if __name__ == "__main__":
    unittest.main()
