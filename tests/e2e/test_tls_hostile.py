# labels: e2e concurrency
"""TLS with clients that are strict, old, rude or many: OpenSSL's s_client verifying the engine's
certificate on every way in, a client that offers only TLS 1.1, clients that hang up half way
through the handshake, and fifty implicit-TLS sessions arriving at once. Each server must say
what happened in one SYSTEM line and go on serving everybody else."""
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest
from concurrent.futures import ThreadPoolExecutor

from marrowin import (POP3, POP3_TLS_PORT, SMTP, SMTP_TLS_PORT, TLS_OFF, TLS_OFFERED, Client,
                      Servers, engine, export_tls_certificate, free_port, set_tls_mode)

# Generous bounds for a busy or sanitized engine; a healthy dialogue ends long before.
CLIENT_TIMEOUT = 120
# openssl is a program of its own: a sanitizer runtime preloaded for the engine is not its.
CLIENT_ENV = {key: value for key, value in os.environ.items()
              if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS")}
SMTP_BYE = b"221 2.0.0 Kestrevane closing connection\r\n"
POP3_BYE = b"+OK KestreVane POP server signing off.\r\n"
CLOSED = "TLS handshake failed: the client closed the connection"
# The start of a ClientHello: a handshake record of 512 bytes announced, a few of them sent.
PARTIAL_CLIENT_HELLO = b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x5a" * 20


class HostileTlsCase(unittest.TestCase):
    """Both servers with TLS offered and an implicit-TLS port each, started afresh per test so that
    every test counts only its own SYSTEM lines."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="marrowin-e2e-tls-hostile-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.certificate = os.path.join(cls.folder, "marrowin.pem")
        done, detail = export_tls_certificate(cls.certificate)
        assert done, detail

    def setUp(self):
        self.implicit = {SMTP: free_port(), POP3: free_port()}
        for server, setting in ((SMTP, SMTP_TLS_PORT), (POP3, POP3_TLS_PORT)):
            set_tls_mode(server, TLS_OFFERED)
            engine.Server_State(server, setting, self.implicit[server], 0)
            self.addCleanup(set_tls_mode, server, TLS_OFF)
            self.addCleanup(engine.Server_State, server, setting, 0, 0)
        self.servers = Servers()
        self.addCleanup(self.servers.close)
        self.plain = {SMTP: self.servers.start(SMTP), POP3: self.servers.start(POP3)}
        for port in self.implicit.values():
            self.servers.system.wait_for(r"TLS accept port %d ready" % port)
        self.system = self.servers.system

    def context(self):
        return ssl.create_default_context(cafile=self.certificate)

    def s_client(self, arguments, stdin=b""):
        """openssl s_client trusting only the exported certificate; stdin's lines go out with
        CR LF, and it reads on until the server closes."""
        return subprocess.run(
            ["openssl", "s_client", "-brief", "-crlf", "-ign_eof", "-CAfile", self.certificate,
             "-verify_return_error", "-verify_ip", "127.0.0.1"] + arguments,
            input=stdin, capture_output=True, env=CLIENT_ENV, timeout=CLIENT_TIMEOUT)

    def raw(self, port):
        client = Client(port, timeout=CLIENT_TIMEOUT)
        self.addCleanup(client.close)
        return client

    def secure(self, port):
        """A line client on an implicit-TLS port, the handshake done."""
        client = Client(port, timeout=CLIENT_TIMEOUT)
        client.sock = self.context().wrap_socket(client.sock, server_hostname="127.0.0.1")
        return client

    def assert_still_serving(self):
        for server, greeting in ((SMTP, b"220 "), (POP3, b"+OK ")):
            client = self.secure(self.implicit[server])
            self.addCleanup(client.close)
            self.assertTrue(client.line().startswith(greeting))


class SClientTest(HostileTlsCase):
    def test_verified_handshake_and_a_dialogue_inside_on_every_way_in(self):
        smtp, pop3 = self.plain[SMTP], self.plain[POP3]
        smtps, pop3s = self.implicit[SMTP], self.implicit[POP3]
        # Under TLS neither list offers STARTTLS or STLS again.
        ehlo_end = b"250-SIZE 1024000\r\n250 8BITMIME\r\n" + SMTP_BYE
        capa = b"+OK Capability list follows\r\nUSER\r\nTOP\r\nUIDL\r\nIMPLEMENTATION "
        # (way in, s_client's arguments, lines sent under TLS, replies expected, protocol)
        cases = [
            ("SMTP STARTTLS", ["-starttls", "smtp", "-connect", "127.0.0.1:%d" % smtp],
             b"NOOP\nQUIT\n", b"250 2.0.0 Command ok\r\n" + SMTP_BYE, "TLSv1.3"),
            ("POP3 STLS", ["-starttls", "pop3", "-connect", "127.0.0.1:%d" % pop3],
             b"CAPA\nQUIT\n", capa, "TLSv1.3"),
            ("SMTPS", ["-connect", "127.0.0.1:%d" % smtps], b"EHLO strict\nQUIT\n", ehlo_end,
             "TLSv1.3"),
            ("POP3S", ["-connect", "127.0.0.1:%d" % pop3s], b"CAPA\nQUIT\n", capa, "TLSv1.3"),
            ("SMTPS, TLS 1.2", ["-tls1_2", "-connect", "127.0.0.1:%d" % smtps], b"QUIT\n",
             SMTP_BYE, "TLSv1.2"),
            ("POP3 STLS, TLS 1.2", ["-tls1_2", "-starttls", "pop3",
                                    "-connect", "127.0.0.1:%d" % pop3], b"QUIT\n", POP3_BYE,
             "TLSv1.2"),
        ]
        with ThreadPoolExecutor(max_workers=len(cases)) as pool:
            results = list(pool.map(lambda case: self.s_client(case[1], case[2]), cases))
        for (name, _, _, replies, protocol), result in zip(cases, results):
            with self.subTest(way_in=name):
                report = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 0, report)
                self.assertIn("Verification: OK", report)
                self.assertIn("Protocol version: %s" % protocol, report)
                self.assertIn(replies, result.stdout)
                self.assertTrue(result.stdout.endswith((SMTP_BYE, POP3_BYE)), result.stdout)
        self.system.wait_for(r"SMTP TLS TLSv1\.2 ", count=1)
        self.system.wait_for(r"POP3 TLS TLSv1\.2 ", count=1)

    def test_a_client_offering_only_tls_1_1_is_refused(self):
        # SECLEVEL=0 lets this OpenSSL offer TLS 1.1 at all, so the refusal is the server's.
        old = ["-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"]
        cases = [("SMTP", ["-starttls", "smtp", "-connect", "127.0.0.1:%d" % self.plain[SMTP]]),
                 ("POP3", ["-connect", "127.0.0.1:%d" % self.implicit[POP3]])]
        for name, arguments in cases:
            with self.subTest(server=name):
                result = self.s_client(old + arguments, b"QUIT\n")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(b"alert protocol version", result.stderr)
                self.system.wait_for(r"%s TLS handshake failed: unsupported protocol" % name)
        self.assert_still_serving()


class AbandonedHandshakeTest(HostileTlsCase):
    def abandon_after_upgrade(self, port, upgrade, go_ahead):
        client = self.raw(port)
        client.line()  # the greeting
        self.assertEqual(client.command(upgrade), go_ahead)
        client.send(PARTIAL_CLIENT_HELLO)
        client.close()

    def test_a_client_gone_mid_handshake_costs_one_line_and_nothing_else(self):
        self.abandon_after_upgrade(self.plain[SMTP], b"STARTTLS\r\n",
                                   b"220 2.0.0 Ready to start TLS\r\n")
        self.abandon_after_upgrade(self.plain[POP3], b"STLS\r\n",
                                   b"+OK Begin TLS negotiation\r\n")
        partial = self.raw(self.implicit[SMTP])
        partial.send(PARTIAL_CLIENT_HELLO)
        partial.close()
        self.raw(self.implicit[POP3]).close()  # not a byte sent
        for server in ("SMTP", "POP3"):
            self.system.wait_for(r"%s %s" % (server, CLOSED), count=2)

        # Both servers go on, on both ways in.
        self.assert_still_serving()
        for port, upgrade in ((self.plain[SMTP], ["-starttls", "smtp"]),
                              (self.plain[POP3], ["-starttls", "pop3"])):
            result = self.s_client(upgrade + ["-connect", "127.0.0.1:%d" % port], b"QUIT\n")
            self.assertEqual(result.returncode, 0, result.stderr)
        self.system.wait_for(r"SMTP TLS TLSv1\.3 ", count=2)
        self.system.wait_for(r"POP3 TLS TLSv1\.3 ", count=2)
        text = "\n".join(self.system.lines())
        self.assertEqual(text.count("SMTP " + CLOSED), 2, text)
        self.assertEqual(text.count("POP3 " + CLOSED), 2, text)
        self.assertEqual(text.count("handshake failed"), 4, text)


class CrowdTest(HostileTlsCase):
    CLIENTS = 50  # half on SMTPS, half on POP3S, all at once

    def session(self, server, start):
        """One whole implicit-TLS session; returns what went wrong, or None."""
        port = self.implicit[server]
        start.wait(CLIENT_TIMEOUT)
        client = self.secure(port)
        try:
            greeting = client.line()
            if server == SMTP:
                lines = [client.command(b"EHLO crowd\r\n")]
                while lines[-1].startswith(b"250-"):
                    lines.append(client.line())
                good = greeting.startswith(b"220 ") and lines[-1] == b"250 8BITMIME\r\n"
                bye = SMTP_BYE
            else:
                lines = [client.command(b"CAPA\r\n")]
                while lines[-1] != b".\r\n":
                    lines.append(client.line())
                good = greeting.startswith(b"+OK ") and lines[1:4] == [b"USER\r\n", b"TOP\r\n",
                                                                       b"UIDL\r\n"]
                bye = POP3_BYE
            said = client.command(b"QUIT\r\n")
        finally:
            client.close()
        if not good or said != bye:
            return "%d: %r %r %r" % (port, greeting, lines, said)
        return None

    def test_fifty_implicit_tls_sessions_at_once_all_served(self):
        start = threading.Barrier(self.CLIENTS)
        servers = [SMTP if n % 2 else POP3 for n in range(self.CLIENTS)]
        with ThreadPoolExecutor(max_workers=self.CLIENTS) as pool:
            outcomes = list(pool.map(lambda server: self.session(server, start), servers))
        self.assertEqual([outcome for outcome in outcomes if outcome], [])
        half = self.CLIENTS // 2
        self.system.wait_for(r"SMTP TLS TLSv1\.3 ", count=half)
        self.system.wait_for(r"POP3 TLS TLSv1\.3 ", count=half)
        self.assertNotIn("handshake failed", "\n".join(self.system.lines()))


if __name__ == "__main__":
    unittest.main()
