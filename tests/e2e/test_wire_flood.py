# labels: e2e slow
"""500 connections opened and dropped at once, half to each server. Each listener admits one
connection per 200 ms turn, so this takes about a minute: every connection is admitted and its
session closed, and the servers still hold a normal dialogue afterwards."""
import unittest

from marrowin import Client
from robust_support import RobustCase

CONNECTIONS = 500


class FloodTest(RobustCase):
    def test_five_hundred_connections_opened_and_dropped_at_once(self):
        flood = [Client(port) for port in (self.smtp_port, self.pop3_port)
                 for _ in range(CONNECTIONS // 2)]
        for client in flood:
            client.close()
        self.log.wait_for(r"(SMTP|POP3) Session [0-9a-f]{8} start", count=CONNECTIONS,
                          timeout=180)
        self.assert_every_session_closed(timeout=60)
        self.finish()


if __name__ == "__main__":
    unittest.main()
