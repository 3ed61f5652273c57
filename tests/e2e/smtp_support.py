"""Shared pieces of the SMTP suites: accounts and mailboxes through the store exports, switches,
and a test case that runs one SMTP server for its class and replays golden dialogues."""
import base64
import socket
import time
import unittest

# The store helpers are the harness's own; the SMTP suites take them from here with the rest.
from marrowin import (POP3, SMTP, SMTP_AUTH_REQUIRED, SMTP_LOG_MAIL_BODY, SMTP_MAIL_THROUGH,
                      SMTP_POP_BEFORE_SMTP, Client, Servers, TextWindow, clear_mailbox,
                      count_messages, delete_account, engine, set_account, set_switch)

GREETING = b"220 KestreVane Server ready ESMTP\r\n"
LOCAL = "@kestrevane.localhost"
ADMIN, ADMIN_PASSWORD = "admin", "vorpa"
START_INPUT = b"354 Start mail input; end with <CRLF>.<CRLF>\r\n"
ACCEPTED = b"250 2.0.0 Message accepted for delivery\r\n"
AUTH_OK = b"235 2.0.0 Authentication successful\r\n"
AUTH_FAILED = b"535 5.7.0 Authentication failed\r\n"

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


def b64(data):
    return base64.b64encode(data if isinstance(data, bytes) else data.encode("latin-1")).decode()


def count(name):
    return count_messages(name)


_UNSET = b"<unset>"


def message(name, index):
    """The stored text of message index, or None if MailBox_Get left the window alone."""
    window = TextWindow()
    try:
        window.text = _UNSET
        engine.MailBox_Get(POP3, index, window.handle,
                           name if isinstance(name, bytes) else name.encode("latin-1"))
        return None if window.text == _UNSET else window.text
    finally:
        window.destroy()


def wait_for_count(name, expected, timeout=10.0):
    deadline = time.monotonic() + timeout
    while count(name) != expected and time.monotonic() < deadline:
        time.sleep(0.05)
    return count(name)


def peer_names(host):
    """What the server's resolver calls a loopback client: (host name, numeric address)."""
    address = (host, 0) if ":" not in host else (host, 0, 0, 0)
    return socket.getnameinfo(address, 0)[0], host


class SmtpCase(unittest.TestCase):
    """One SMTP server per test class; switches back to a known state and the test's accounts
    removed around every test."""

    ipv6 = 0

    @classmethod
    def setUpClass(cls):
        cls.servers = Servers()
        cls.port = cls.servers.start(SMTP, ipv6=cls.ipv6)

    @classmethod
    def tearDownClass(cls):
        cls.servers.close()

    def setUp(self):
        for setting in (SMTP_AUTH_REQUIRED, SMTP_MAIL_THROUGH, SMTP_POP_BEFORE_SMTP):
            set_switch(SMTP, setting, False)
        set_switch(SMTP, SMTP_LOG_MAIL_BODY, True)
        self.accounts = []
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        for name in self.accounts:
            delete_account(name)
        clear_mailbox(ADMIN)

    def account(self, name, password="pw"):
        set_account(name, password)
        self.accounts.append(name)
        return name

    def connect(self, host="127.0.0.1", timeout=10.0):
        # A 30-second stall anywhere fails the test instead of passing slowly.
        client = Client(self.port, host, timeout=timeout)
        self.clients.append(client)
        self.assertEqual(client.line(), GREETING)
        return client

    def greet(self, client, extended=False):
        """HELO or EHLO with every reply line read and checked to be a success."""
        client.send(b"EHLO tester\r\n" if extended else b"HELO tester\r\n")
        for _ in range(5 if extended else 1):
            self.assertTrue(client.line().startswith(b"250"))

    def dialogue(self, client, steps):
        """Replays (sent, replies) pairs; replies is one line or a list, compared byte for byte."""
        for sent, replies in steps:
            client.send(sent)
            if not isinstance(replies, list):
                replies = [replies]
            for expected in replies:
                self.assertEqual(client.line(), expected, "after sending %r" % sent)

    def start_data(self, client, sender, recipients):
        """MAIL, RCPT and DATA after the greeting; every reply must be a success."""
        client.send("MAIL FROM:<%s>\r\n" % sender)
        self.assertTrue(client.line().startswith(b"250 "))
        for recipient in recipients:
            client.send("RCPT TO:<%s>\r\n" % recipient)
            self.assertTrue(client.line().startswith(b"250 "), recipient)
        self.assertEqual(client.command("DATA\r\n"), START_INPUT)

    def send_mail(self, client, sender, recipients, data):
        """A whole transaction after the greeting; every reply must be a success."""
        self.start_data(client, sender, recipients)
        self.assertEqual(client.command(data), ACCEPTED)
