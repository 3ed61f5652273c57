# labels: e2e concurrency
"""Shutdown under load, with the shipped library and its real pacing: both servers are closed
and the library unloaded while one SMTP session waits in the middle of DATA, one POP3 session is
stuck sending a RETR to a client that does not read, and one SMTP session is blocked in a slow
traffic window. The closes must not wait for the window, every session is timed out, nothing
half-received is stored, and the unload finishes once the window answers: no crash, no hang.

The unload needs a process of its own, so the test runs this file again as a child
(`python3 test_shutdown_under_load.py child`) and checks what it reports."""
import os
import subprocess
import sys
import unittest

GIGANTIC = 8 << 20


def client_in_data(port, user):
    """An SMTP client whose DATA was just accepted, with user's mailbox as the recipient."""
    from marrowin import Client
    from smtp_support import LOCAL, START_INPUT

    client = Client(port)
    client.line()
    for command in ("HELO shutdown\r\n", "MAIL FROM:<a@example.com>\r\n",
                    "RCPT TO:<%s%s>\r\n" % (user, LOCAL)):
        assert client.command(command).startswith(b"250 ")
    assert client.command("DATA\r\n") == START_INPUT
    return client


def child():
    import ctypes
    import threading
    import time

    import marrowin
    from marrowin import (POP3, POP3_LOG_MAIL_BODY, REQUEST_STOP, SMTP, SMTP_LOG_MAIL_BODY, Client,
                          Servers, TextWindow, engine, send_mail, set_switch)
    from smtp_support import count, set_account

    class SlowWindow(TextWindow):
        """A traffic window that stops answering while it shows a line with SLOW in it."""

        def __init__(self):
            self.held = threading.Event()
            self.answer = threading.Event()
            super().__init__()

        def _append(self, context, text):
            if b"SLOW" in text:
                self.held.set()
                self.answer.wait(30)
            super()._append(context, text)

    def report(what, *values):
        print(what, *values, flush=True)

    # Mail bodies stay out of the windows: these collect their text in Python bytes, and a copy
    # of several megabytes per line would slow the sessions down more than the test means to.
    set_switch(SMTP, SMTP_LOG_MAIL_BODY, False)
    set_switch(POP3, POP3_LOG_MAIL_BODY, False)
    servers = Servers()
    slow = SlowWindow()
    engine.Server_Log(SMTP, marrowin.ATTACH, slow.handle, 0)
    smtp_port = servers.start(SMTP)
    pop3_port = servers.start(POP3)
    set_account("busy", "pw")
    send_mail("busy", b"x" * GIGANTIC + b"\r\n.\r\n")

    mid_data = client_in_data(smtp_port, "busy")
    mid_data.send(b"Subject: never finished\r\n\r\nhalf")

    # Nothing is read after the RETR; the message is larger than the socket buffers can hold
    # (4 MB at most on the server's side), so the server's writes stall.
    retr = Client(pop3_port)
    retr.line()
    retr.command("USER busy\r\n")
    assert retr.command("PASS pw\r\n").startswith(b"+OK")
    retr.send("RETR 1\r\n")
    servers.pop3_window.wait_for(r"S:\+OK %d octets" % (GIGANTIC + 2))

    blocked = Client(smtp_port)
    blocked.line()
    blocked.send("NOOP SLOW\r\n")
    assert slow.held.wait(20), "the window was never reached"

    started = time.monotonic()
    for server in (POP3, SMTP):
        engine.Server_Command(server, REQUEST_STOP, 0, 0)
    engine.Server_Close(POP3)
    engine.Server_Close(SMTP)
    report("closed", "%.1f" % (time.monotonic() - started))
    log = servers.system
    log.wait_for(r"SMTP Session [0-9a-f]{8} Timeout", count=2)
    log.wait_for(r"POP3 Session [0-9a-f]{8} Timeout", count=1)
    log.wait_for(r"(SMTP|POP3) Server Close", count=2)
    report("stored", count("busy"))
    for client in (mid_data, blocked):
        report("client closed", client.closed())

    # The window answers a second after the unload has begun; the unload waits for the session
    # thread to leave it.
    # dlclose through ctypes, so that the interpreter lock is free for the window's callback.
    libc = ctypes.CDLL(None)
    libc.dlclose.argtypes = [ctypes.c_void_p]
    threading.Timer(1.0, slow.answer.set).start()
    started = time.monotonic()
    assert libc.dlclose(engine._handle) == 0
    report("unloaded", "%.1f" % (time.monotonic() - started))


def exiting_child():
    """Sessions busy, then an ordinary exit without closing anything: the library unloads after
    the process's static objects are destroyed, and must not depend on any of them."""
    import time

    from marrowin import DETACH, POP3, SMTP, SYSTEM, Client, Servers, engine
    from smtp_support import set_account

    servers = Servers()
    smtp_port = servers.start(SMTP)
    servers.start(POP3)
    set_account("exiting", "pw")
    busy = client_in_data(smtp_port, "exiting")
    busy.send(b"half a message")
    # The windows are Python's and end with the interpreter: detach them, as a host does.
    for server in (SYSTEM, SMTP, POP3):
        engine.Server_Log(server, DETACH, 0, 0)
    for window in (servers.system, servers.smtp_window, servers.pop3_window):
        window.destroy()
    # A session that ends on its own while this thread does nothing with the engine.
    leaving = Client(smtp_port)
    leaving.line()
    assert leaving.command("QUIT\r\n").startswith(b"221 ")
    time.sleep(2)
    print("exiting", flush=True)


class ShutdownUnderLoadTest(unittest.TestCase):
    def run_child(self, mode):
        result = subprocess.run([sys.executable, os.path.abspath(__file__), mode],
                                capture_output=True, timeout=180, env=os.environ,
                                cwd=os.path.dirname(os.path.abspath(__file__)))
        output = result.stdout.decode()
        self.assertEqual(result.returncode, 0, output + result.stderr.decode())
        return output

    def test_exit_with_busy_sessions(self):
        self.assertEqual(self.run_child("exit"), "exiting\n")

    def test_close_and_unload_with_busy_sessions(self):
        output = self.run_child("child")
        self.assertIn("stored 1\n", output)  # the injected message only
        self.assertEqual(output.count("client closed True\n"), 2)
        self.assertRegex(output, r"unloaded \d+\.\d\n")


if __name__ == "__main__":
    if sys.argv[1:] == ["child"]:
        child()
    elif sys.argv[1:] == ["exit"]:
        exiting_child()
    else:
        unittest.main()
