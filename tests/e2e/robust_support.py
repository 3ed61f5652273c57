"""Shared pieces of the robustness suites (hostile wire input, disconnects, floods, load): both
servers for a test class, raw clients that misbehave on purpose, the checks every case ends with
(a normal dialogue still works, mailboxes hold exactly what was completed, every session that
started has closed), and POP3 retrieval of whole mailboxes."""
import os
import re
import select
import socket
import struct
import threading
import time
import unittest

from marrowin import POP3, POP3_LOG_MAIL_BODY, SMTP, SMTP_LOG_MAIL_BODY, Client, Servers, set_switch
from smtp_support import (ACCEPTED, GREETING, LOCAL, START_INPUT, clear_mailbox, count,
                          delete_account, set_account)

QUIT_REPLY = b"221 2.0.0 Kestrevane closing connection\r\n"
POP3_SIGN_OFF = b"+OK KestreVane POP server signing off.\r\n"
SESSION = r"%s Session ([0-9a-f]{8}) (start|close)\r\n"


def reset(client):
    """Goes away with a reset, as a client does that quits with replies still unread."""
    client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    client.close()


def push(sock, data, seconds):
    """Sends as much of data as the connection takes within seconds; the number of bytes sent."""
    sent = 0
    deadline = time.monotonic() + seconds
    view = memoryview(data)
    while sent < len(data):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        _, writable, _ = select.select([], [sock], [], remaining)
        if not writable:
            break
        try:
            sent += sock.send(view[sent:sent + 65536], socket.MSG_DONTWAIT)
        except BlockingIOError:
            continue
    return sent


def dot_stuff(content):
    """The DATA form of content: lines that start with "." get another, then the end mark."""
    lines = content.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    stuffed = [b"." + line if line.startswith(b".") else line for line in lines]
    return b"\r\n".join(stuffed) + b"\r\n.\r\n"


class RobustCase(unittest.TestCase):
    """Both servers on free ports for the class, mail bodies kept out of the traffic windows, and
    accounts of the test's own. Every test ends with `finish`."""

    @classmethod
    def setUpClass(cls):
        # Mail bodies stay out of the traffic windows.
        set_switch(SMTP, SMTP_LOG_MAIL_BODY, False)
        set_switch(POP3, POP3_LOG_MAIL_BODY, False)
        cls.servers = Servers()
        cls.log = cls.servers.system
        cls.smtp_port = cls.servers.start(SMTP)
        cls.pop3_port = cls.servers.start(POP3)

    @classmethod
    def tearDownClass(cls):
        cls.servers.close()
        set_switch(SMTP, SMTP_LOG_MAIL_BODY, True)
        set_switch(POP3, POP3_LOG_MAIL_BODY, True)

    def setUp(self):
        self.accounts = {}   # name -> password
        self.expected = {}   # name -> messages the mailbox must hold

    def tearDown(self):
        for name in self.accounts:
            delete_account(name)

    def finish(self):
        """How every case ends: no session left open, a normal dialogue on each server still
        works, and every mailbox holds exactly the messages that were completed."""
        self.assert_every_session_closed()
        self.assert_normal_dialogues()
        for name, expected in self.expected.items():
            self.assertEqual(count(name), expected, "messages in %s" % name)
        self.assert_every_session_closed()

    def account(self, prefix, password="pw"):
        name = "%s%d_%d" % (prefix, os.getpid(), len(self.accounts))
        set_account(name, password)
        self.accounts[name] = password
        self.expected[name] = 0
        return name

    # --- clients ---

    def smtp(self, timeout=20.0):
        client = Client(self.smtp_port, timeout=timeout)
        self.addCleanup(client.close)
        self.assertEqual(client.line(), GREETING)
        return client

    def pop3(self, timeout=20.0):
        client = Client(self.pop3_port, timeout=timeout)
        self.addCleanup(client.close)
        self.assertTrue(client.line().startswith(b"+OK KestreVane POP Server starting. <"))
        return client

    def start_transaction(self, client, name, greet=True):
        """HELO (unless already greeted), MAIL and RCPT for name; DATA answered with 354."""
        if greet:
            self.assertTrue(client.command("HELO tester\r\n").startswith(b"250 "))
        self.assertTrue(client.command("MAIL FROM:<robust@example.com>\r\n").startswith(b"250 "))
        self.assertTrue(client.command("RCPT TO:<%s%s>\r\n" % (name, LOCAL)).startswith(b"250 "))
        self.assertEqual(client.command("DATA\r\n"), START_INPUT)

    def send_message(self, client, name, data, greet=True):
        """A whole transaction whose DATA is data (already dot-stuffed, end mark included)."""
        self.start_transaction(client, name, greet)
        self.assertEqual(client.command(data), ACCEPTED)
        self.expected[name] += 1

    def pop3_login(self, client, name):
        client.command("USER %s\r\n" % name)
        reply = client.command("PASS %s\r\n" % self.accounts[name])
        self.assertTrue(reply.startswith(b"+OK %s has " % name.encode()), reply)

    def retrieve_all(self, name):
        """Every message of the mailbox over POP3, byte for byte as sent by RETR (up to and
        including its end line: the octet count leaves that line and stuffed dots out)."""
        client = self.pop3(timeout=60.0)
        self.pop3_login(client, name)
        total = int(client.command("STAT\r\n").split()[1])
        messages = []
        for number in range(1, total + 1):
            reply = client.command("RETR %d\r\n" % number)
            self.assertRegex(reply, rb"^\+OK \d+ octets\r\n$")
            messages.append(client.until(b"\r\n.\r\n"))
        self.assertEqual(client.command("QUIT\r\n"), POP3_SIGN_OFF)
        return messages

    # --- the checks every case ends with ---

    def sessions(self, tag):
        started, closed = set(), set()
        for session, what in re.findall(SESSION % tag, self.log.text.decode("latin-1")):
            (started if what == "start" else closed).add(session)
        return started, closed

    def assert_every_session_closed(self, timeout=30.0):
        """Every session either server started is reported closed in the SYSTEM log."""
        deadline = time.monotonic() + timeout
        with self.log.lock:
            while True:
                open_sessions = {tag: started - closed for tag in ("SMTP", "POP3")
                                 for started, closed in [self.sessions(tag)]}
                if not any(open_sessions.values()):
                    return
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    self.fail("sessions never closed: %r" % open_sessions)
                self.log.lock.wait(remaining)

    def assert_normal_dialogues(self):
        """An SMTP delivery and a POP3 dialogue still work, side by side."""
        name = self.account("normal")

        def smtp_side():
            client = self.smtp()
            self.send_message(client, name, b"Subject: still fine\r\n\r\nok\r\n.\r\n")
            self.assertEqual(client.command("QUIT\r\n"), QUIT_REPLY)

        def pop3_side():
            client = self.pop3()
            self.assertEqual(client.command("NOOP\r\n"), b"-ERR Unkown Command.\r\n")
            self.assertEqual(client.command("QUIT\r\n"), POP3_SIGN_OFF)

        self.in_parallel(smtp_side, pop3_side)

    def in_parallel(self, *actions):
        """Runs the actions on threads of their own; the first failure is raised here."""
        errors = []

        def run(action):
            try:
                action()
            except BaseException as error:  # raised again on the test's thread
                errors.append(error)

        threads = [threading.Thread(target=run, args=(action,)) for action in actions]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if errors:
            raise errors[0]
