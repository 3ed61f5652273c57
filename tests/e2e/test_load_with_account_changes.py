# labels: e2e concurrency slow
# resources: cpu-heavy
"""The no-loss load (load_support) while another thread keeps changing accounts as the panel
does: adding, filling, clearing and deleting accounts of its own, and setting the passwords of
the loaded accounts again. The loaded mailboxes must still hold exactly what was sent."""
import os
import random
import sys
import time
import unittest

from load_support import LoadCase
from marrowin import send_mail
from smtp_support import clear_mailbox, delete_account, set_account


class LoadWithAccountChangesTest(LoadCase):
    def test_fifty_clients_while_accounts_change(self):
        changes = [0]

        def panel(stop, loaded):
            rng = random.Random(2)
            mine = []
            while not stop.is_set():
                action = rng.random()
                if action < 0.4 or not mine:
                    name = "churn%d_%d" % (os.getpid(), changes[0])
                    set_account(name, "pw")
                    send_mail(name, b"Subject: churn\r\n\r\nx\r\n", count=rng.randint(1, 3))
                    mine.append(name)
                elif action < 0.6:
                    clear_mailbox(rng.choice(mine))
                elif action < 0.9:
                    delete_account(mine.pop(rng.randrange(len(mine))))
                else:
                    # The same password again: the account and its messages stay.
                    name = rng.choice(loaded)
                    set_account(name, self.accounts[name])
                changes[0] += 1
                time.sleep(0.002)
            for name in mine:
                delete_account(name)

        self.run_load(seed=3, during=panel)
        print("load: %d account changes alongside" % changes[0], file=sys.stderr)
        self.assertGreater(changes[0], 100)


if __name__ == "__main__":
    unittest.main()
