# labels: e2e concurrency slow
# resources: cpu-heavy
"""Load without loss: 50 SMTP clients at once send 5 messages each, of 1 byte to 1 MiB, to random
accounts; every message is fetched back over POP3 and compared byte for byte (load_support)."""
import unittest

from load_support import LoadCase


class LoadTest(LoadCase):
    def test_fifty_clients_five_messages_each(self):
        self.run_load(seed=1)


if __name__ == "__main__":
    unittest.main()
