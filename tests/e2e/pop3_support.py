"""Shared pieces of the POP3 end-to-end suites: a dialogue client, accounts and mail."""
import hashlib
import itertools
import os
import re

# The store helpers are the harness's own; the POP3 suites take them from here with the rest.
from marrowin import Client, count_messages, send_mail, set_account

SIGN_OFF = b"+OK KestreVane POP server signing off.\r\n"
GREETING = re.compile(rb"^\+OK KestreVane POP Server starting\. (<-?\d+\.-?\d+@kestrevane>)\r\n$")

_serial = itertools.count(1)


def new_account(prefix="user", password="secret"):
    """An account no other test of this process uses (the engine lives as long as the process)."""
    name = "%s%d_%d" % (prefix, os.getpid(), next(_serial))
    set_account(name, password)
    return name


def apop_digest(timestamp, password):
    return hashlib.md5(timestamp + password.encode()).hexdigest()


class Pop3Client(Client):
    """A raw client that reads the greeting and keeps its APOP timestamp."""

    def __init__(self, port, host="127.0.0.1"):
        super().__init__(port, host)
        self.greeting = self.line()
        match = GREETING.match(self.greeting)
        if not match:
            raise AssertionError("unexpected greeting %r" % self.greeting)
        self.timestamp = match.group(1)

    def lines_until_end(self):
        """The lines of a multi-line answer, the final ".\r\n" included."""
        lines = []
        while not lines or lines[-1] != b".\r\n":
            lines.append(self.line())
        return lines

    def login(self, name, password):
        self.command("USER %s\r\n" % name)
        reply = self.command("PASS %s\r\n" % password)
        if not reply.startswith(b"+OK"):
            raise AssertionError("login of %s refused: %r" % (name, reply))
        return reply

    def apop(self, name, password):
        return self.command("APOP %s %s\r\n" % (name, apop_digest(self.timestamp, password)))

    def uidl(self):
        """{number: identifier} of UIDL without an argument."""
        lines = [self.command("UIDL\r\n")] + self.lines_until_end()
        assert lines[0] == b"+OK uidl command accepted.\r\n", lines[0]
        return {int(number): uid for number, uid in (line.split() for line in lines[1:-1])}

    def quit(self):
        reply = self.command("QUIT\r\n")
        closed = self.closed()
        self.close()
        return reply, closed
