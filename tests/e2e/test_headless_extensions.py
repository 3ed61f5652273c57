# labels: e2e
"""marrowin-server's extension options reach both servers: without them the EHLO reply and CAPA
are as they always were; with them each extension is listed and works."""
import base64
import os
import shutil
import socket
import tempfile
import unittest

from headless_support import PROGRAM, Headless, free_port

EHLO_START = [b"250-ENHANCEDSTATUSCODES\r\n", b"250-AUTH PLAIN LOGIN CRAM-MD5\r\n"]
CAPA_START = [b"+OK Capability list follows\r\n", b"USER\r\n", b"TOP\r\n", b"UIDL\r\n"]
CAPA_END = [b"IMPLEMENTATION Marrowin 1.41\r\n", b".\r\n"]


class Client:
    """A line client; the engine is not loaded in this process, so not the harness's own."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.reader = self.sock.makefile("rb")

    def send(self, data):
        self.sock.sendall(data)

    def line(self):
        return self.reader.readline()

    def command(self, data):
        self.send(data)
        return self.line()

    def close(self):
        self.reader.close()
        self.sock.close()


@unittest.skipUnless(os.path.exists(PROGRAM), "marrowin-server is not built")
class HeadlessExtensionsTest(unittest.TestCase):
    def serve(self, *options):
        folder = tempfile.mkdtemp(prefix="marrowin_headless_ext_")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        smtp, pop3 = free_port(), free_port()
        server = Headless("--smtp-port=%d" % smtp, "--pop3-port=%d" % pop3, "--no-ipv6",
                          "--pacing=off", "--account=utf:pw", *options, cwd=folder)
        self.addCleanup(server.kill)
        server.wait_ready()
        return smtp, pop3

    def connect(self, port):
        client = Client(port)
        self.addCleanup(client.close)
        client.line()  # the greeting
        return client

    def ehlo(self, port):
        client = self.connect(port)
        client.send(b"EHLO tester\r\n")
        lines = [client.line()]
        while lines[-1].startswith(b"250-"):
            lines.append(client.line())
        return client, lines[1:]

    def capa(self, port):
        client = self.connect(port)
        client.send(b"CAPA\r\n")
        lines = [client.line()]
        while lines[-1] != b".\r\n":
            lines.append(client.line())
        return client, lines

    def test_without_the_options_nothing_changes(self):
        smtp, pop3 = self.serve()
        client, lines = self.ehlo(smtp)
        self.assertEqual(lines, EHLO_START + [b"250-SIZE 1024000\r\n", b"250 8BITMIME\r\n"])
        self.assertEqual(client.command(b"MAIL FROM:<a@example.com> SIZE=99999999\r\n"),
                         b"250 2.1.0 <a@example.com> SIZE=99999999... Sender ok\r\n")
        client, lines = self.capa(pop3)
        self.assertEqual(lines, CAPA_START + CAPA_END)
        self.assertEqual(client.command(b"AUTH PLAIN AHV0ZgBwdw==\r\n"),
                         b"-ERR Unkown Command.\r\n")

    def test_each_option_turns_its_extension_on(self):
        smtp, pop3 = self.serve("--pipelining", "--smtputf8", "--size-limit", "5000",
                                "--enforce-size", "--pop3-sasl")
        client, lines = self.ehlo(smtp)
        self.assertEqual(lines, EHLO_START + [b"250-SIZE 5000\r\n", b"250-PIPELINING\r\n",
                                              b"250-SMTPUTF8\r\n", b"250 8BITMIME\r\n"])
        self.assertEqual(client.command(b"MAIL FROM:<a@example.com> SIZE=5001\r\n"),
                         b"552 5.3.4 Message size exceeds fixed maximum message size\r\n")
        self.assertEqual(client.command(b"MAIL FROM:<j\xc3\xb3@example.com>\r\n"),
                         b"553 5.6.7 Non-ASCII addresses not permitted for that sender\r\n")
        client, lines = self.capa(pop3)
        self.assertEqual(lines, CAPA_START + [b"SASL PLAIN CRAM-MD5\r\n"] + CAPA_END)
        self.assertEqual(
            client.command(b"AUTH PLAIN %s\r\n" % base64.b64encode(b"\0utf\0pw")),
            b"+OK utf has 0 messages in 0 octets.\r\n")


if __name__ == "__main__":
    unittest.main()
