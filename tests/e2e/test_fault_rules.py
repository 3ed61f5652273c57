# labels: e2e concurrency
"""Fault rules on the shipped library, as real clients meet them: curl's status for a 452 at RCPT
and a 554 after the data (nothing stored), msmtp's for a dropped connection at MAIL, fetchmail's
for an -ERR at RETR, poplib's for a drop at RETR; times=, every=, chance= with its seed and user=
deciding which commands a rule takes; a rule set replaced while a session runs leaves that session
as it started; and marrowin-server refusing a bad rule. Dialogues run without pacing."""
import os
import poplib
import shutil
import smtplib
import subprocess
import tempfile
import unittest

from headless_support import Headless, free_port as free_headless_port
from marrowin import (PACING_DESIGN, PACING_OFF, POP3, SMTP, SYSTEM, SYSTEM_PACING, Client,
                      Servers, count_messages, delete_account, engine, send_mail, set_account,
                      private_config, set_fault_rules, set_fault_seed)

LOCAL = "@kestrevane.localhost"
BODY = b"From: a@example.com\r\nSubject: fault\r\n\r\nHello\r\n"
# Clients are programs of their own: a sanitizer runtime preloaded for the engine is not theirs.
CLIENT_ENV = {key: value for key, value in os.environ.items()
              if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS")}


def in_order(*lines):
    """A pattern for whole traffic lines in this order, whatever lines come between: a session of
    an earlier test may still be writing its last lines into the server's traffic window."""
    return r"(?m)^" + r"(?:[^\r\n]*\r\n)*?".join(line + r"\r\n" for line in lines)


def set_pacing(profile):
    engine.Server_State(SYSTEM, SYSTEM_PACING, profile, 0)


class FaultCase(unittest.TestCase):
    """Both servers unpaced, with traffic windows, two accounts, and no rules once a test ends."""

    def setUp(self):
        set_pacing(PACING_OFF)
        self.addCleanup(set_pacing, PACING_DESIGN)
        self.addCleanup(set_fault_seed, 0)
        self.addCleanup(set_fault_rules, "")
        self.servers = Servers()
        self.addCleanup(self.servers.close)
        self.smtp_port = self.servers.start(SMTP)
        self.pop3_port = self.servers.start(POP3)
        for name in ("bob", "carol"):
            set_account(name, "pw-" + name)
            self.addCleanup(delete_account, name)

    def rules(self, text):
        done, error = set_fault_rules(text)
        self.assertTrue(done, error)

    def run_client(self, arguments, **options):
        options.setdefault("env", CLIENT_ENV)
        return subprocess.run(arguments, capture_output=True, timeout=120, **options)

    def smtp_dialogue(self, *commands):
        """The server's reply line to each command on one connection, after its greeting."""
        client = Client(self.smtp_port)
        self.addCleanup(client.close)
        client.line()
        return [client.command(command + "\r\n").rstrip(b"\r\n") for command in commands]


@unittest.skipUnless(shutil.which("curl"), "curl is not installed")
class CurlTest(FaultCase):
    def curl(self, recipient):
        with tempfile.NamedTemporaryFile(delete=False) as upload:
            upload.write(BODY)
        self.addCleanup(os.unlink, upload.name)
        return self.run_client(["curl", "--silent", "--show-error", "--max-time", "60",
                                "smtp://127.0.0.1:%d/tester" % self.smtp_port,
                                "--mail-from", "a@example.com", "--mail-rcpt", recipient,
                                "--upload-file", upload.name])

    def test_a_452_at_rcpt_and_a_554_after_the_data_fail_curl_and_store_nothing(self):
        self.rules('smtp RCPT reply "452 4.2.2 Mailbox full" user=bob')
        refused = self.curl("bob" + LOCAL)
        self.assertEqual((refused.returncode, refused.stderr),
                         (55, b"curl: (55) RCPT failed: 452\n"))
        self.assertEqual(self.curl("carol" + LOCAL).returncode, 0)

        self.rules('smtp DATA-END reply "554 5.6.0 Rejected"')
        rejected = self.curl("bob" + LOCAL)
        # curl takes any reply but 250 after the data for a broken server.
        self.assertEqual((rejected.returncode, rejected.stderr),
                         (8, b"curl: (8) Weird server reply\n"))
        self.assertEqual((count_messages("bob"), count_messages("carol")), (0, 1))
        self.servers.system.wait_for(r"SMTP Fault RCPT: reply 452 4\.2\.2 Mailbox full")
        self.servers.system.wait_for(r"SMTP Fault DATA-END: reply 554 5\.6\.0 Rejected")
        self.servers.smtp_window.wait_for(in_order(r"\.", r"S:554 5\.6\.0 Rejected"))

        self.rules("")
        self.assertEqual(self.curl("bob" + LOCAL).returncode, 0)
        self.assertEqual(count_messages("bob"), 1)


class SmtpStagesTest(FaultCase):
    def test_a_2xx_reply_after_the_data_stores_the_message_and_other_replies_do_not(self):
        self.rules('smtp DATA-END reply "250 2.0.0 Queued as FAULT1" times=1\n'
                   'smtp DATA-END reply "451 4.3.0 Try again" times=1\n'
                   'smtp DATA-END drop times=1')
        client = Client(self.smtp_port)
        self.addCleanup(client.close)
        client.line()
        client.command("HELO me\r\n")
        replies = []
        for _ in range(3):
            client.send("MAIL FROM:<a@example.com>\r\nRCPT TO:<bob%s>\r\nDATA\r\n" % LOCAL)
            client.line(), client.line(), client.line()
            client.send(BODY + b".\r\n")
            try:
                replies.append(client.line())
            except EOFError:
                replies.append(None)
        self.assertEqual(replies, [b"250 2.0.0 Queued as FAULT1\r\n",
                                   b"451 4.3.0 Try again\r\n", None])
        self.assertEqual(count_messages("bob"), 1)
        self.servers.smtp_window.wait_for(in_order("<<<<<<<<fault drop>>>>>>>>",
                                                   "<<<<<<<<close>>>>>>>>"))

    def test_user_selects_the_recipient_at_rcpt_and_the_authenticated_user_elsewhere(self):
        self.rules('smtp RCPT reply "452 4.2.2 Mailbox full" user=bob\n'
                   'smtp MAIL reply "451 4.7.1 Slow down" user=carol')
        replies = self.smtp_dialogue(
            "HELO me", "MAIL FROM:<a@example.com>", "RCPT TO:<bob%s>" % LOCAL,
            "RCPT TO:<carol%s>" % LOCAL, "RCPT TO:<bob@example.com>")
        self.assertEqual(replies[1:], [
            b"250 2.1.0 <a@example.com>... Sender ok", b"452 4.2.2 Mailbox full",
            b"250 2.1.5 <carol%s>... Recipient ok" % LOCAL.encode(), b"452 4.2.2 Mailbox full"])
        with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=30) as client:
            client.login("carol", "pw-carol")
            with self.assertRaises(smtplib.SMTPSenderRefused) as caught:
                client.sendmail("a@example.com", ["bob" + LOCAL], BODY)
            self.assertEqual(caught.exception.smtp_code, 451)

    def test_times_and_every_count_matches_across_sessions(self):
        self.rules('smtp NOOP reply "421 4.3.0 every second" every=2 times=2')
        first = self.smtp_dialogue("NOOP", "NOOP", "NOOP")
        second = self.smtp_dialogue("NOOP", "NOOP", "NOOP", "NOOP")
        codes = [reply[:3] for reply in first + second]
        self.assertEqual(codes, [b"250", b"421", b"250", b"421", b"250", b"250", b"250"])

    def test_chance_repeats_with_its_seed(self):
        def pattern(seed):
            set_fault_seed(seed)  # also restarts the counters
            self.rules('smtp NOOP reply "421 4.3.0 flaky" chance=0.5')
            return [reply[:3] for reply in self.smtp_dialogue(*["NOOP"] * 24)]

        first = pattern(11)
        self.assertIn(b"421", first)
        self.assertIn(b"250", first)
        self.assertEqual(pattern(11), first)
        self.assertNotEqual(pattern(12), first)

    def test_delay_and_stall_pause_then_answer_as_usual(self):
        self.rules("smtp GREETING stall 30\nsmtp NOOP delay 30")
        self.assertEqual(self.smtp_dialogue("NOOP"), [b"250 2.0.0 Command ok"])
        self.servers.smtp_window.wait_for(in_order(
            "<<<<<<<<fault stall 30>>>>>>>>", r"S:220 KestreVane Server ready ESMTP", "C:NOOP",
            "<<<<<<<<fault delay 30>>>>>>>>", r"S:250 2\.0\.0 Command ok"))
        self.servers.system.wait_for(r"SMTP Fault GREETING: stall 30 ms")
        self.servers.system.wait_for(r"SMTP Fault NOOP: delay 30 ms")

    def test_a_replaced_rule_set_leaves_running_sessions_as_they_started(self):
        self.rules('smtp NOOP reply "421 4.3.0 old rules"')
        old = Client(self.smtp_port)
        self.addCleanup(old.close)
        old.line()  # the greeting: the session has started
        self.rules("")
        new = Client(self.smtp_port)
        self.addCleanup(new.close)
        new.line()
        self.rules('smtp NOOP reply "452 4.3.1 newest rules"')
        self.assertEqual(old.command("NOOP\r\n"), b"421 4.3.0 old rules\r\n")
        self.assertEqual(new.command("NOOP\r\n"), b"250 2.0.0 Command ok\r\n")
        self.assertEqual(self.smtp_dialogue("NOOP"), [b"452 4.3.1 newest rules"])
        self.assertEqual(old.command("NOOP\r\n"), b"421 4.3.0 old rules\r\n")


@unittest.skipUnless(shutil.which("msmtp"), "msmtp is not installed")
class MsmtpTest(FaultCase):
    def test_a_drop_at_mail_is_an_empty_reply_to_msmtp(self):
        self.rules("smtp MAIL drop")
        home = tempfile.mkdtemp(prefix="marrowin-msmtp-")
        self.addCleanup(shutil.rmtree, home)
        config = private_config(home, "msmtprc",
                                "account fault\nhost 127.0.0.1\nport %d\nfrom a@example.com\n"
                                "auth off\n" % self.smtp_port)
        result = self.run_client(["msmtp", "-C", config, "-a", "fault", "bob" + LOCAL],
                                 input=BODY)
        # 76: EX_PROTOCOL.
        self.assertEqual(result.returncode, 76, result.stderr)
        self.assertIn(b"msmtp: the server sent an empty reply\n", result.stderr)
        self.assertEqual(count_messages("bob"), 0)
        self.servers.system.wait_for(r"SMTP Fault MAIL: drop")
        self.servers.smtp_window.wait_for(in_order(r"C:MAIL FROM:<a@example\.com>[^\r\n]*",
                                                   "<<<<<<<<fault drop>>>>>>>>"))


class Pop3Test(FaultCase):
    def setUp(self):
        super().setUp()
        for name in ("bob", "carol"):
            send_mail(name, "Subject: for %s\r\n\r\nbody\r\n" % name)

    def poplib_login(self, name):
        client = poplib.POP3("127.0.0.1", self.pop3_port, timeout=30)
        self.addCleanup(client.close)
        client.user(name)
        client.pass_("pw-" + name)
        return client

    @unittest.skipUnless(shutil.which("fetchmail"), "fetchmail is not installed")
    def test_an_err_at_retr_leaves_fetchmail_without_the_message(self):
        self.rules('pop3 RETR reply "-ERR [SYS/TEMP] Try later"')
        home = tempfile.mkdtemp(prefix="marrowin-fetchmail-")
        self.addCleanup(shutil.rmtree, home)
        inbox = os.path.join(home, "inbox")
        os.makedirs(inbox)
        # sslproto '': no TLS attempt (there is none to have).
        config = private_config(home, "fetchmailrc",
                                "set no syslog\npoll 127.0.0.1 with proto POP3 port %d\n"
                                "  user \"bob\" there with password \"pw-bob\" is \"root\" here\n"
                                "  options norewrite keep sslproto ''\n"
                                "  mda \"cat > $(mktemp %s/m.XXXXXX)\"\n"
                                % (self.pop3_port, inbox))
        result = self.run_client(["fetchmail", "-f", config, "--nosyslog",
                                  "--pidfile", os.path.join(home, "fetchmail.pid")],
                                 env=dict(CLIENT_ENV, HOME=home, FETCHMAILHOME=home))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"fetchmail: couldn't fetch headers, message bob@127.0.0.1:1 (",
                      result.stdout)
        self.assertEqual(os.listdir(inbox), [])
        self.servers.pop3_window.wait_for(in_order("C:RETR 1", r"S:-ERR \[SYS/TEMP\] Try later"))

    def test_a_drop_at_retr_is_an_eof_to_poplib_and_the_mailbox_is_free_again(self):
        self.rules("pop3 RETR drop user=bob")
        client = self.poplib_login("bob")
        with self.assertRaises(poplib.error_proto) as caught:
            client.retr(1)
        self.assertEqual(caught.exception.args, ("-ERR EOF",))
        self.servers.system.wait_for(r"POP3 Fault RETR: drop")
        # The dropped session no longer holds the maildrop; carol is not bob.
        self.assertEqual(self.poplib_login("bob").stat(), (1, 26))
        self.assertEqual(self.poplib_login("carol").retr(1)[1], [b"Subject: for carol", b"",
                                                                  b"body"])

    def test_user_pass_and_counting_rules(self):
        self.rules('pop3 PASS reply "-ERR [IN-USE] Locked" user=bob times=1\n'
                   'pop3 STAT reply "-ERR [SYS/TEMP] busy" every=2')
        client = poplib.POP3("127.0.0.1", self.pop3_port, timeout=30)
        self.addCleanup(client.close)
        client.user("bob")
        with self.assertRaises(poplib.error_proto) as caught:
            client.pass_("pw-bob")
        self.assertEqual(caught.exception.args, (b"-ERR [IN-USE] Locked",))
        # The refused PASS did not log in; the next one does (times=1).
        self.assertTrue(client.pass_("pw-bob").startswith(b"+OK bob has 1 messages"))
        outcomes = []
        for _ in range(4):
            try:
                outcomes.append(client.stat())
            except poplib.error_proto as error:
                outcomes.append(error.args[0])
        self.assertEqual(outcomes, [(1, 26), b"-ERR [SYS/TEMP] busy"] * 2)
        self.assertTrue(self.poplib_login("carol").getwelcome().startswith(b"+OK"))

    def test_a_greeting_reply_replaces_the_greeting(self):
        self.rules('pop3 GREETING reply "-ERR [SYS/TEMP] Not today"')
        client = Client(self.pop3_port)
        self.addCleanup(client.close)
        self.assertEqual(client.line(), b"-ERR [SYS/TEMP] Not today\r\n")
        # The dialogue goes on as ever: a client that reads the greeting as a refusal just quits.
        self.assertEqual(client.command("QUIT\r\n"), b"+OK KestreVane POP server signing off.\r\n")


class BadRulesTest(unittest.TestCase):
    def test_a_bad_set_is_refused_whole_with_its_line_and_the_old_rules_stay(self):
        self.addCleanup(set_fault_rules, "")
        set_pacing(PACING_OFF)
        self.addCleanup(set_pacing, PACING_DESIGN)
        self.assertEqual(set_fault_rules("smtp NOOP reply \"421 4.3.0 kept\""), (True, ""))
        self.assertEqual(set_fault_rules("# fine\nsmtp NOOP drop\npop3 RETR reply \"+NO\""), (
            False, 'line 3: a pop3 reply starts with +OK or -ERR and a space or its end: "+NO"'))
        servers = Servers(traffic_windows=False)
        self.addCleanup(servers.close)
        client = Client(servers.start(SMTP))
        self.addCleanup(client.close)
        client.line()
        self.assertEqual(client.command("NOOP\r\n"), b"421 4.3.0 kept\r\n")

    def test_marrowin_server_refuses_a_bad_rule_and_serves_good_ones(self):
        bad = Headless("--smtp-port", str(free_headless_port()), "--pop3-port", "0",
                       "--fault", "smtp MAIL drop", "--fault", "smtp MAIL explode")
        self.assertEqual(bad.finish(), 2)
        self.assertEqual(bad.err.text(), "marrowin-server: --fault 'smtp MAIL explode': unknown "
                                         "outcome \"explode\" (reply, drop, delay or stall)")

        folder = tempfile.mkdtemp(prefix="marrowin-faults-")
        self.addCleanup(shutil.rmtree, folder)
        rules = os.path.join(folder, "faults.txt")
        with open(rules, "w") as out:
            out.write("# the first two greetings fail\nsmtp GREETING reply \"554 5.3.2 Not now\""
                      " times=2\n")
        port = free_headless_port()
        server = Headless("--smtp-port", str(port), "--pop3-port", "0", "--pacing", "off",
                          "--faults", rules, "--fault", "smtp NOOP reply \"421 4.3.0 No\"",
                          "--fault-seed", "9")
        self.addCleanup(server.kill)
        server.wait_ready()
        greetings = []
        for _ in range(3):
            client = Client(port)
            greetings.append(client.line())
            client.close()
        self.assertEqual(greetings, [b"554 5.3.2 Not now\r\n"] * 2 +
                         [b"220 KestreVane Server ready ESMTP\r\n"])
        client = Client(port)
        self.addCleanup(client.close)
        client.line()
        self.assertEqual(client.command("NOOP\r\n"), b"421 4.3.0 No\r\n")
        self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
