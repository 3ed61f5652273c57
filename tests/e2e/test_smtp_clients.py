# labels: e2e
"""Real clients against the server: Python's smtplib with each AUTH mechanism, and curl."""
import os
import shutil
import smtplib
import subprocess
import tempfile
import unittest

from marrowin import SMTP, SMTP_AUTH_REQUIRED, set_switch
from smtp_support import LOCAL, SmtpCase, count, message


class SmtplibTest(SmtpCase):
    def smtp(self, user, password):
        client = smtplib.SMTP("127.0.0.1", self.port, local_hostname="tester", timeout=15)
        self.addCleanup(client.close)
        client.ehlo()
        self.assertEqual(client.esmtp_features["auth"].strip(), "PLAIN LOGIN CRAM-MD5")
        client.user, client.password = user, password
        return client

    def test_each_mechanism_authenticates_and_mail_is_relayed(self):
        self.account("joe", "Pa55word")
        set_switch(SMTP, SMTP_AUTH_REQUIRED, True)
        # Each with and without an initial response on the AUTH line (CRAM-MD5 has none).
        for mechanism, initial_ok in (("PLAIN", True), ("LOGIN", True), ("LOGIN", False),
                                      ("CRAM-MD5", True)):
            with self.subTest(mechanism=mechanism, initial_response=initial_ok):
                client = self.smtp("joe", "Pa55word")
                method = getattr(client, "auth_" + mechanism.lower().replace("-", "_"))
                code, _ = client.auth(mechanism, method, initial_response_ok=initial_ok)
                self.assertEqual(code, 235)
                refused = client.sendmail("sender@example.com", ["joe" + LOCAL, "x@example.com"],
                                          "Subject: %s\r\n\r\n.leading dot\r\n" % mechanism)
                self.assertEqual(refused, {})
                client.quit()
        self.assertEqual(count("joe"), 4)
        # smtplib doubles the leading dot; the server keeps it doubled.
        self.assertEqual(message("joe", 3), b"Subject: CRAM-MD5\r\n\r\n..leading dot\r\n.\r\n")

    def test_greeting_again_after_auth_keeps_it_and_mail_goes_through(self):
        # A client greets again after AUTH (as after STARTTLS) and sends at once (RFC 5321, 4.1.4).
        self.account("lou", "pw")
        set_switch(SMTP, SMTP_AUTH_REQUIRED, True)
        client = self.smtp("lou", "pw")
        self.assertEqual(client.login("lou", "pw")[0], 235)
        code, _ = client.ehlo("tester")
        self.assertEqual(code, 250)
        self.assertEqual(client.sendmail("a@example.com", ["lou" + LOCAL], "Subject: again\r\n\r\nx\r\n"),
                         {})
        self.assertEqual(client.helo("tester")[0], 250)
        self.assertEqual(client.sendmail("a@example.com", ["lou" + LOCAL], "Subject: helo\r\n\r\nx\r\n"),
                         {})
        client.quit()
        self.assertEqual(count("lou"), 2)

    def test_null_reverse_path_is_delivered(self):
        # Bounces and read receipts come from "<>" (RFC 5321, 4.5.5); smtplib adds SIZE to it.
        self.account("max", "pw")
        client = self.smtp("max", "pw")
        self.assertEqual(client.sendmail("", ["max" + LOCAL], "Subject: receipt\r\n\r\nread\r\n"),
                         {})
        client.quit()
        self.assertEqual(count("max"), 1)
        self.assertEqual(message("max", 0), b"Subject: receipt\r\n\r\nread\r\n.\r\n")

    def test_wrong_password_is_refused(self):
        self.account("kim", "right")
        client = self.smtp("kim", "wrong")
        with self.assertRaises(smtplib.SMTPAuthenticationError) as caught:
            client.auth("CRAM-MD5", client.auth_cram_md5)
        self.assertEqual(caught.exception.smtp_code, 535)
        client.quit()


@unittest.skipUnless(shutil.which("curl"), "curl is not installed")
class CurlTest(SmtpCase):
    def curl(self, *arguments):
        # curl is a client like any other: it must not inherit a sanitizer runtime preloaded
        # for the engine under test.
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        return subprocess.run(["curl", "--silent", "--show-error", "--max-time", "60",
                               "smtp://127.0.0.1:%d/tester" % self.port] + list(arguments),
                              capture_output=True, timeout=90, env=environment)

    def test_upload_with_and_without_auth(self):
        self.account("lee", "curl-pw")
        body = b"From: a@example.com\r\nSubject: curl\r\n\r\nHello from curl\r\n"
        with tempfile.NamedTemporaryFile(delete=False) as upload:
            upload.write(body)
        self.addCleanup(os.unlink, upload.name)
        common = ["--mail-from", "a@example.com", "--mail-rcpt", "lee" + LOCAL,
                  "--upload-file", upload.name]

        result = self.curl(*common)
        self.assertEqual(result.returncode, 0, result.stderr)
        set_switch(SMTP, SMTP_AUTH_REQUIRED, True)
        refused = self.curl(*common)
        self.assertNotEqual(refused.returncode, 0)
        for mechanism in ("PLAIN", "LOGIN", "CRAM-MD5"):
            with self.subTest(mechanism=mechanism):
                result = self.curl("--user", "lee:curl-pw", "--login-options",
                                   "AUTH=" + mechanism, *common)
                self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(count("lee"), 4)
        stored = message("lee", 3)
        self.assertTrue(stored.startswith(body), stored)
        self.assertTrue(stored.endswith(b"\r\n.\r\n"), stored)


if __name__ == "__main__":
    unittest.main()
