"""The load of the no-loss suites: 50 SMTP clients at once, each sending 5 messages of 1 byte to
1 MiB of random 8-bit content (lines that start with a dot included, so the clients dot-stuff) to
random accounts; then every mailbox is fetched over POP3 and compared byte for byte with what was
sent, since the server stores exactly the DATA bytes, stuffing and final ".\\r\\n" included."""
import random
import sys
import threading
import time

from robust_support import QUIT_REPLY, RobustCase, dot_stuff
from smtp_support import ACCEPTED, LOCAL, START_INPUT, count

CLIENTS = 50
MESSAGES_PER_CLIENT = 5
ACCOUNTS = 10
MAX_CONTENT = 1 << 20
# The fifty clients wait in the listener's queue for up to ten seconds before their greeting.
CLIENT_TIMEOUT = 120.0

# Any byte but NUL, CR and LF may stand in a line; lines end in CR LF.
_SAFE = bytes.maketrans(b"\x00\r\n", b"\x01\x02\x03")


def random_content(rng, size):
    """size bytes of CR LF lines of random 8-bit text; about one line in eight starts with a
    dot."""
    raw = rng.randbytes(size).translate(_SAFE)
    lines, at = [], 0
    while at < size:
        line = bytearray(raw[at:at + rng.randint(1, 200)])
        at += len(line) + 2
        if rng.random() < 0.125:
            line[0] = ord(".")
        lines.append(bytes(line))
    content = b"\r\n".join(lines)[:size]
    # A cut through the last line end would leave a bare CR.
    return content[:-1] + b"x" if content.endswith(b"\r") else content


def planned_messages(seed, accounts):
    """For each client, its messages as (recipients, DATA bytes). The sizes run from 1 byte to
    1 MiB; the first client's first and second messages are those two extremes."""
    rng = random.Random(seed)
    plan = []
    for client in range(CLIENTS):
        messages = []
        for index in range(MESSAGES_PER_CLIENT):
            if client == 0 and index < 2:
                size = (1, MAX_CONTENT)[index]
            else:
                size = rng.randint(1, MAX_CONTENT)
            recipients = rng.sample(accounts, rng.choice((1, 1, 1, 2, 3)))
            messages.append((recipients, dot_stuff(random_content(rng, size))))
        plan.append(messages)
    return plan


class LoadCase(RobustCase):
    def run_load(self, seed, during=None):
        accounts = [self.account("load") for _ in range(ACCOUNTS)]
        plan = planned_messages(seed, accounts)
        expected = {name: [] for name in accounts}
        for messages in plan:
            for recipients, data in messages:
                for name in recipients:
                    expected[name].append(data)

        def client(messages):
            smtp = self.smtp(timeout=CLIENT_TIMEOUT)
            smtp.send("EHLO load\r\n")
            for _ in range(5):
                self.assertTrue(smtp.line().startswith(b"250"))
            for index, (recipients, data) in enumerate(messages):
                if index:
                    self.assertTrue(smtp.command("RSET\r\n").startswith(b"250 "))
                self.assertTrue(smtp.command("MAIL FROM:<load@example.com>\r\n")
                                .startswith(b"250 "))
                for name in recipients:
                    self.assertTrue(smtp.command("RCPT TO:<%s%s>\r\n" % (name, LOCAL))
                                    .startswith(b"250 "))
                self.assertEqual(smtp.command("DATA\r\n"), START_INPUT)
                self.assertEqual(smtp.command(data), ACCEPTED)
            self.assertEqual(smtp.command("QUIT\r\n"), QUIT_REPLY)

        started = time.monotonic()
        stop = threading.Event()
        side = threading.Thread(target=during, args=(stop, accounts)) if during else None
        if side:
            side.start()
        try:
            self.in_parallel(*[lambda messages=messages: client(messages) for messages in plan])
        finally:
            stop.set()
            if side:
                side.join()
        sent = time.monotonic() - started

        for name in accounts:
            self.expected[name] = len(expected[name])
            self.assertEqual(count(name), len(expected[name]), name)
        fetched = {}
        self.in_parallel(*[lambda name=name: fetched.__setitem__(name, self.retrieve_all(name))
                           for name in accounts])
        for name in accounts:
            # Arrival order across clients is not fixed; the multiset of texts is.
            self.assertEqual(len(fetched[name]), len(expected[name]), name)
            self.assertTrue(sorted(fetched[name]) == sorted(expected[name]),
                            "the texts in %s differ from those sent" % name)
        total = time.monotonic() - started
        deliveries = sum(len(texts) for texts in expected.values())
        octets = sum(len(data) for messages in plan for _, data in messages)
        print("\nload: %d messages, %d deliveries, %d octets sent; %.1f s sending, %.1f s in all"
              % (CLIENTS * MESSAGES_PER_CLIENT, deliveries, octets, sent, total),
              file=sys.stderr)
        self.finish()
