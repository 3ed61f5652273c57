# labels: e2e
"""STARTTLS (RFC 3207) and STLS (RFC 2595) on the real engine: Python's own TLS clients that trust
only the certificate the engine made, mail carried byte for byte under TLS, the offered lines, the
commands refused before TLS when it is required, and plaintext sent before the handshake never
carried out. Dialogues stay short: the engine paces every command."""
import hashlib
import os
import poplib
import smtplib
import ssl
import tempfile
import unittest

from marrowin import (POP3, POP3_TLS_PORT, SMTP, SMTP_TLS_PORT, START_FAILED, STATUS_REPORT,
                      TLS_OFF, TLS_OFFERED, TLS_REQUIRED, Client, Servers, engine,
                      export_tls_certificate, free_port, generated_certificate, set_account,
                      set_tls_files, set_tls_mode, tls_fingerprint)

READY = b"220 2.0.0 Ready to start TLS\r\n"
BEGIN = b"+OK Begin TLS negotiation\r\n"
MUST_STARTTLS = b"530 5.7.0 Must issue a STARTTLS command first\r\n"
STLS_FIRST = b"-ERR [AUTH] TLS required: use STLS first\r\n"
LOCAL = "@kestrevane.localhost"


def trusting_context():
    """A client context that trusts the engine's own certificate and nothing else."""
    return ssl.create_default_context(cafile=generated_certificate())


class TlsCase(unittest.TestCase):
    MODE = TLS_OFFERED

    def setUp(self):
        for server in (SMTP, POP3):
            set_tls_mode(server, self.MODE)
        self.servers = Servers()
        self.addCleanup(self.servers.close)
        self.addCleanup(lambda: [set_tls_mode(server, TLS_OFF) for server in (SMTP, POP3)])
        self.smtp = self.servers.start(SMTP)
        self.pop3 = self.servers.start(POP3)

    def raw(self, port):
        client = Client(port)
        self.addCleanup(client.close)
        client.line()  # the greeting
        return client

    def dialogue(self, client, steps):
        for sent, expected in steps:
            self.assertEqual(client.command(sent), expected, sent)

    def secure(self, client):
        """Starts TLS on a raw client right after the server's go-ahead."""
        self.assertEqual(client.buffer, b"")
        client.sock = trusting_context().wrap_socket(client.sock, server_hostname="127.0.0.1")
        return client

    def lines(self, client, first, last):
        """The reply lines from `first` up to and including the one that starts with `last`."""
        got = [client.command(first)]
        while not got[-1].startswith(last):
            got.append(client.line())
        return got


class OfferedTest(TlsCase):
    def test_mail_goes_in_over_starttls_and_out_over_stls_byte_for_byte(self):
        set_account("tlsann", "pw-ann")
        text = "Subject: under TLS\r\n\r\nfirst line\r\n.leading dot\r\n\xe9 eight bit\r\n"
        with smtplib.SMTP("127.0.0.1", self.smtp, timeout=20) as smtp:
            smtp.ehlo("client.example")
            self.assertTrue(smtp.has_extn("starttls"))
            self.assertEqual(smtp.starttls(context=trusting_context())[0], 220)
            smtp.ehlo("client.example")
            self.assertFalse(smtp.has_extn("starttls"))  # not offered again under TLS
            smtp.login("tlsann", "pw-ann")
            smtp.sendmail("a@example.com", ["tlsann" + LOCAL], text.encode("latin-1"))
        pop = poplib.POP3("127.0.0.1", self.pop3, timeout=20)
        self.assertIn("STLS", pop.capa())
        pop.stls(context=trusting_context())
        self.assertNotIn("STLS", pop.capa())
        pop.user("tlsann")
        pop.pass_("pw-ann")
        lines = pop.retr(1)[1]
        pop.quit()
        self.assertEqual(b"\r\n".join(lines) + b"\r\n", text.encode("latin-1"))

        # The start names the certificate by its fingerprint; each handshake gets one line; the
        # traffic log marks where TLS starts and shows what follows decrypted.
        with open(generated_certificate()) as pem:
            der = ssl.PEM_cert_to_DER_cert(pem.read())
        fingerprint = ":".join("%02X" % byte for byte in hashlib.sha256(der).digest())
        self.servers.system.wait_for(r"SMTP TLS offered: certificate \S+cert\.pem, SHA-256 " +
                                     fingerprint)
        self.servers.system.wait_for(r"SMTP TLS TLSv1\.3 TLS_\w+")
        self.servers.system.wait_for(r"POP3 TLS TLSv1\.3 TLS_\w+")
        self.servers.smtp_window.wait_for(r"<<<<<<<<TLS TLSv1\.3 TLS_\w+>>>>>>>>\r\nC:ehlo client")

    def test_offered_lines_and_refusals_exact(self):
        smtp = self.raw(self.smtp)
        ehlo = self.lines(smtp, b"EHLO x\r\n", b"250 ")
        self.assertEqual(ehlo[1:], [b"250-ENHANCEDSTATUSCODES\r\n",
                                    b"250-AUTH PLAIN LOGIN CRAM-MD5\r\n", b"250-SIZE 1024000\r\n",
                                    b"250-STARTTLS\r\n", b"250 8BITMIME\r\n"])
        self.dialogue(smtp, [
            (b"STARTTLS now\r\n", b"501 5.5.4 Syntax error (no parameters allowed)\r\n"),
            (b"STARTTLS\r\n", READY),
        ])
        self.secure(smtp)
        self.assertEqual(self.lines(smtp, b"EHLO x\r\n", b"250 ")[-2:],
                         [b"250-SIZE 1024000\r\n", b"250 8BITMIME\r\n"])
        self.dialogue(smtp, [(b"STARTTLS\r\n", b"503 5.5.1 TLS already active\r\n")])

        pop = self.raw(self.pop3)
        capa = self.lines(pop, b"CAPA\r\n", b".")
        self.assertEqual(capa[1:5], [b"USER\r\n", b"TOP\r\n", b"UIDL\r\n", b"STLS\r\n"])
        self.assertTrue(capa[5].startswith(b"IMPLEMENTATION "))
        self.dialogue(pop, [(b"STLS\r\n", BEGIN)])
        self.secure(pop)
        self.assertNotIn(b"STLS\r\n", self.lines(pop, b"CAPA\r\n", b"."))
        self.dialogue(pop, [(b"STLS\r\n", b"-ERR Command not permitted when TLS active\r\n")])

    def test_plaintext_sent_with_the_upgrade_is_never_carried_out(self):
        # An attacker on the path appends commands to the client's STARTTLS in one packet
        # (RFC 3207, 6). Had the NOOP run, its reply would come first under TLS; had the greeting
        # survived the upgrade, MAIL would be accepted.
        smtp = self.raw(self.smtp)
        smtp.command(b"HELO x\r\n")
        smtp.send(b"STARTTLS\r\nNOOP\r\n")
        self.assertEqual(smtp.line(), READY)
        self.secure(smtp)
        self.dialogue(smtp, [(b"MAIL FROM:<a@example.com>\r\n", b"503 5.5.2 Send hello first\r\n")])

        set_account("tlsbea", "pw-bea")
        pop = self.raw(self.pop3)
        pop.send(b"USER tlsbea\r\nSTLS\r\nUSER evil\r\n")
        self.assertEqual(pop.line(), b"+OK Password required for tlsbea.\r\n")
        self.assertEqual(pop.line(), BEGIN)
        self.secure(pop)
        # Neither the USER before STLS nor the one pipelined after it counts.
        self.dialogue(pop, [(b"PASS pw-bea\r\n", b"-ERR USER Command first.\r\n")])

    def test_garbage_instead_of_a_handshake_ends_that_connection_only(self):
        smtp = self.raw(self.smtp)
        self.dialogue(smtp, [(b"STARTTLS\r\n", READY)])
        smtp.send(b"EHLO plain\r\n")
        self.assertTrue(smtp.closed())
        self.servers.system.wait_for(r"SMTP TLS handshake failed: wrong version number")
        self.dialogue(self.raw(self.smtp), [(b"NOOP\r\n", b"250 2.0.0 Command ok\r\n")])


class RequiredTest(TlsCase):
    MODE = TLS_REQUIRED

    def test_credentials_and_mail_wait_for_tls(self):
        smtp = self.raw(self.smtp)
        self.assertEqual(self.lines(smtp, b"EHLO x\r\n", b"250 ")[-2], b"250-STARTTLS\r\n")
        self.dialogue(smtp, [
            (b"AUTH PLAIN AGEAYg==\r\n", MUST_STARTTLS),
            (b"MAIL FROM:<a@example.com>\r\n", MUST_STARTTLS),
            (b"NOOP\r\n", b"250 2.0.0 Command ok\r\n"),
            (b"STARTTLS\r\n", READY),
        ])
        self.secure(smtp)
        self.lines(smtp, b"EHLO x\r\n", b"250 ")
        self.dialogue(smtp, [(b"MAIL FROM:<a@example.com>\r\n",
                              b"250 2.1.0 <a@example.com>... Sender ok\r\n")])

        set_account("tlscyd", "pw-cyd")
        pop = self.raw(self.pop3)
        self.dialogue(pop, [
            (b"USER tlscyd\r\n", STLS_FIRST),
            (b"PASS pw-cyd\r\n", STLS_FIRST),
            (b"STLS\r\n", BEGIN),
        ])
        self.secure(pop)
        self.dialogue(pop, [
            (b"USER tlscyd\r\n", b"+OK Password required for tlscyd.\r\n"),
            (b"PASS pw-cyd\r\n", b"+OK tlscyd has 0 messages in 0 octets.\r\n"),
        ])


class ImplicitTest(unittest.TestCase):
    def test_smtps_and_pop3s_ports_start_tls_at_once(self):
        servers = Servers()
        self.addCleanup(servers.close)
        ports = {SMTP: free_port(), POP3: free_port()}
        for server, setting in ((SMTP, SMTP_TLS_PORT), (POP3, POP3_TLS_PORT)):
            engine.Server_State(server, setting, ports[server], 0)
            self.addCleanup(engine.Server_State, server, setting, 0, 0)
            servers.start(server, ipv6=1)
            servers.system.wait_for(r"TLS accept port %d ready" % ports[server])
        set_account("tlsdee", "pw-dee")
        with smtplib.SMTP_SSL("127.0.0.1", ports[SMTP], context=trusting_context()) as smtp:
            self.assertEqual(smtp.ehlo("x")[0], 250)
            self.assertFalse(smtp.has_extn("starttls"))
        pop = poplib.POP3_SSL("127.0.0.1", ports[POP3], context=trusting_context())
        pop.user("tlsdee")
        self.assertEqual(pop.pass_("pw-dee"), b"+OK tlsdee has 0 messages in 0 octets.")
        pop.quit()
        pop = poplib.POP3_SSL("::1", ports[POP3], context=trusting_context())
        self.assertEqual(pop.getwelcome()[:3], b"+OK")
        pop.quit()
        engine.Server_Command(SMTP, STATUS_REPORT, 0, 0)
        servers.system.wait_for(r"SMTP TLS: off, port %d\r\n" % ports[SMTP])

        plain = Client(ports[SMTP])
        self.addCleanup(plain.close)
        plain.send(b"EHLO plain\r\n")
        self.assertTrue(plain.closed())
        servers.system.wait_for(r"SMTP TLS handshake failed: wrong version number")
        servers.system.wait_for(r"SMTP TLS TLSv1\.3 ")


class CertificateTest(unittest.TestCase):
    def test_fingerprint_and_export_name_the_certificate_a_start_uses(self):
        folder = tempfile.mkdtemp(prefix="marrowin-e2e-tls-")
        exported = os.path.join(folder, "marrowin.pem")
        done, fingerprint = export_tls_certificate(exported)
        self.assertTrue(done, fingerprint)
        with open(exported) as file, open(generated_certificate()) as kept:
            pem = file.read()
            self.assertEqual(pem, kept.read())
        digest = hashlib.sha256(ssl.PEM_cert_to_DER_cert(pem)).hexdigest().upper()
        self.assertEqual(fingerprint, ":".join(digest[i:i + 2] for i in range(0, 64, 2)))
        self.assertEqual(tls_fingerprint(), (True, fingerprint))

        self.assertEqual(export_tls_certificate(os.path.join(folder, "no", "such.pem"))[0], False)
        self.addCleanup(set_tls_files, "", "")
        missing = os.path.join(folder, "none.pem")
        set_tls_files(missing, missing)
        self.assertEqual(tls_fingerprint(), (False, missing + ": No such file or directory"))


class StartTest(unittest.TestCase):
    def test_an_unusable_certificate_fails_the_start_and_off_changes_nothing(self):
        servers = Servers()
        self.addCleanup(servers.close)
        self.addCleanup(set_tls_files, "", "")
        self.addCleanup(set_tls_mode, SMTP, TLS_OFF)
        missing = os.path.join(tempfile.mkdtemp(prefix="marrowin-e2e-tls-"), "none.pem")
        set_tls_files(missing, missing)
        set_tls_mode(SMTP, TLS_REQUIRED)
        port = free_port()
        self.assertEqual(engine.Server_Initialize(SMTP, port, 0), START_FAILED)
        servers.system.wait_for(r"accept port %d failed: TLS: %s: No such file or directory"
                                % (port, missing.replace(".", r"\.")))

        # Off (the default) ignores the files and knows no STARTTLS.
        set_tls_mode(SMTP, TLS_OFF)
        client = Client(servers.start(SMTP))
        self.addCleanup(client.close)
        client.line()
        self.assertEqual(client.command(b"STARTTLS\r\n"), b"500 5.5.1 Unrecognized Command\r\n")


if __name__ == "__main__":
    unittest.main()
