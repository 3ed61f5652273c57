# labels: e2e
# resources: port25 port110
"""Port 0 and ports whose low 16 bits are 0x19 mean the default ports; needs root and free ports."""
import os
import unittest

from marrowin import POP3, SMTP, Client, Servers, engine
from ports import port_free


@unittest.skipUnless(os.geteuid() == 0 and port_free(25) and port_free(110),
                     "needs root and free ports 25 and 110")
class DefaultPortTest(unittest.TestCase):
    def setUp(self):
        self.servers = Servers()
        self.log = self.servers.system

    def tearDown(self):
        self.servers.close()

    def test_port_zero_and_65561_mean_the_defaults(self):
        for server, argument, port, greeting in ((SMTP, 0, 25, b"220 "), (POP3, 0, 110, b"+OK "),
                                                 (SMTP, 65561, 25, b"220 ")):
            engine.Server_Initialize(server, argument, 0)
            self.log.wait_for(r"accept port %d ready" % port)
            client = Client(port)
            self.assertTrue(client.line().startswith(greeting))
            client.close()
            engine.Server_Close(server)
            self.log.clear()

    def test_port_65536_lets_the_system_choose(self):
        engine.Server_Initialize(SMTP, 65536, 0)
        self.log.wait_for(r"SMTP KestreVane accept port 0 ready\.\.\.")


if __name__ == "__main__":
    unittest.main()
