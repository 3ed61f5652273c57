# labels: e2e
"""Server control, listeners, sessions and logs, seen from outside the engine."""
import glob
import os
import poplib
import re
import shutil
import smtplib
import socket
import subprocess
import sys
import threading
import time
import unittest

from marrowin import (ATTACH, DETACH, POP3, REQUEST_STOP, SMTP, SOURCE, STATUS_REPORT, SYSTEM,
                      Client, Servers, count_messages, engine, free_port, send_mail, set_account,
                      transcript_folder)
from other_user import AS_NOBODY, copy_engine, copy_into, public_folder

TIME = r"\d\d:\d\d:\d\d"
GREETING = b"220 KestreVane Server ready ESMTP\r\n"


class SpineTest(unittest.TestCase):
    def setUp(self):
        self.servers = Servers()
        self.log = self.servers.system

    def tearDown(self):
        self.servers.close()

    def test_version(self):
        self.assertEqual(engine.Server_Version(), 1410)

    def test_ipv4_and_ipv6_clients_are_admitted_and_logged(self):
        port = self.servers.start(SMTP, ipv6=1)
        self.log.wait_for(r"%s   SMTP IPv6 Ready\r\n" % TIME)
        self.log.wait_for(r"%s   SMTP KestreVane accept port %d ready\.\.\.\r\n" % (TIME, port))
        for host, numeric in (("127.0.0.1", "127.0.0.1"), ("::1", "::1")):
            client = Client(port, host)
            self.assertEqual(client.line(), GREETING)
            self.assertEqual(client.command("HELP\r\n"), b"500 5.5.1 Unrecognized Command\r\n")
            self.assertEqual(client.command("quit\r\n"),
                             b"221 2.0.0 Kestrevane closing connection\r\n")
            self.assertTrue(client.closed())
            client.close()
            self.log.wait_for(r"SMTP accept\.\.\.[^\r]* \[%s\]\r\n" % re.escape(numeric))
        starts = self.log.wait_for(r"SMTP Session ([0-9a-f]{8}) start\r\n", count=2)
        closes = self.log.wait_for(r"SMTP Session ([0-9a-f]{8}) close\r\n", count=2, timeout=20)
        self.assertEqual(sorted(starts), sorted(closes))
        traffic = self.servers.smtp_window.wait_for(r"<<<<<<<<close>>>>>>>>\r\n", count=2)
        self.assertIn(b"S:" + GREETING + b"C:HELP\r\nS:500", self.servers.smtp_window.text)

    def test_ipv6_request_of_2_means_ipv4_only(self):
        port = self.servers.start(POP3, ipv6=2)
        self.log.wait_for(r"POP3 IPv4 Ready")
        with self.assertRaises(OSError):
            Client(port, "::1", timeout=2)

    def test_status_reports(self):
        self.servers.start(SMTP)
        self.log.clear()
        engine.Server_Command(SMTP, STATUS_REPORT, 0, 0)
        engine.Server_Command(POP3, STATUS_REPORT, 0, 0)
        lines = self.log.wait_for(r"(SMTP|POP3) ([^\r]*)\r\n", count=9)
        self.assertEqual([text for tag, text in lines if tag == "SMTP"][:2],
                         ["Server: ready", "IPv6: no"])
        pop3 = [text for tag, text in lines if tag == "POP3"]
        self.assertEqual(pop3[0], "Server: closed")
        self.assertRegex(pop3[2], r"^Connect: \d+$")
        self.assertEqual(pop3[3], "Connecting: 0")
        self.assertRegex(pop3[4], r"^MailBox: \d+$")

    def test_repeated_start_and_close_of_stopped_server_log_nothing(self):
        port = self.servers.start(SMTP)
        engine.Server_Close(POP3)
        engine.Server_Initialize(SMTP, port, 0)
        engine.Server_Command(SMTP, STATUS_REPORT, 0, 0)
        self.log.wait_for(r"SMTP Connecting")
        self.assertEqual(len(re.findall("Ready", self.log.text.decode())), 1)
        self.assertNotIn(b"POP3", self.log.text)

    def test_request_stop_without_close_keeps_server_marked_ready(self):
        port = self.servers.start(SMTP)
        engine.Server_Command(SMTP, REQUEST_STOP, 0, 0)
        engine.Server_Initialize(SMTP, port, 0)
        engine.Server_Command(SMTP, STATUS_REPORT, 0, 0)
        self.log.wait_for(r"SMTP Server: ready")
        self.assertEqual(len(re.findall("Ready", self.log.text.decode())), 1)

    def test_port_in_use_is_reported(self):
        with socket.socket() as blocker:
            blocker.bind(("0.0.0.0", 0))
            port = blocker.getsockname()[1]
            engine.Server_Initialize(POP3, port, 0)
            self.log.wait_for(r"POP3 KestreVane accept port %d failed: Address already in use" % port)
        engine.Server_Command(POP3, STATUS_REPORT, 0, 0)
        self.log.wait_for(r"POP3 Server: closed")

    def test_close_with_client_connected_times_it_out(self):
        port = self.servers.start(SMTP)
        client = Client(port)
        self.assertEqual(client.line(), GREETING)
        session = self.log.wait_for(r"Session ([0-9a-f]{8}) start")[0]
        engine.Server_Command(SMTP, REQUEST_STOP, 0, 0)
        engine.Server_Close(SMTP)
        self.log.wait_for(r"SMTP Session %s Timeout\r\n" % session)
        self.log.wait_for(r"SMTP Server Close\r\n")
        self.assertTrue(client.closed())
        client.close()

    def test_ten_clients_at_once_are_all_admitted(self):
        port = self.servers.start(POP3)
        clients = [Client(port) for _ in range(10)]
        for client in clients:
            self.assertTrue(client.line().startswith(b"+OK KestreVane POP Server starting. <"))
        self.log.wait_for(r"POP3 Session [0-9a-f]{8} start", count=10)
        for client in clients:
            client.close()
        self.log.wait_for(r"POP3 Session [0-9a-f]{8} close", count=10, timeout=30)

    def test_detached_traffic_window_writes_one_transcript_per_session(self):
        engine.Server_Log(SMTP, DETACH, 0, 0)
        port = self.servers.start(SMTP)
        before = set(glob.glob(os.path.join(transcript_folder(), "*", "*_SMTP.txt")))
        client = Client(port)
        client.line()
        client.command("QUIT\r\n")
        self.assertTrue(client.closed())
        self.log.wait_for(r"Session [0-9a-f]{8} close", timeout=20)
        created = set(glob.glob(os.path.join(transcript_folder(), "*", "*_SMTP.txt"))) - before
        self.assertEqual(len(created), 1)
        path = created.pop()
        self.assertRegex(path, r"/\d{8}/\d{15}_SMTP\.txt$")
        day, name = path.split(os.sep)[-2:]
        self.assertEqual(day[4:8], name[0:4])
        with open(path, "rb") as transcript:
            self.assertEqual(transcript.read(), b"S:" + GREETING + b"C:QUIT\r\n" +
                             b"S:221 2.0.0 Kestrevane closing connection\r\n" +
                             b"<<<<<<<<close>>>>>>>>\r\n\r\n")

    def test_message_text_shows_in_traffic_logs_and_transcripts(self):
        # Both "show mail in log" switches are on by default: the text a client sends and the
        # text it fetches appear in the traffic windows, or in the transcripts when detached.
        smtp_port, pop3_port = self.servers.start(SMTP), self.servers.start(POP3)
        set_account("shown", "pw")
        for where in ("windows", "transcripts"):
            with self.subTest(where):
                body = ("the body seen in the %s" % where).encode()
                before = set(glob.glob(os.path.join(transcript_folder(), "*", "*.txt")))
                if where == "transcripts":
                    engine.Server_Log(SMTP, DETACH, 0, 0)
                    engine.Server_Log(POP3, DETACH, 0, 0)
                with smtplib.SMTP("127.0.0.1", smtp_port, timeout=20) as smtp:
                    smtp.sendmail("me@example.com", ["shown@kestrevane.localhost"],
                                  b"Subject: shown\r\n\r\n" + body + b"\r\n")
                pop = poplib.POP3("127.0.0.1", pop3_port, timeout=20)
                pop.user("shown")
                pop.pass_("pw")
                self.assertIn(body, pop.retr(pop.stat()[0])[1])
                pop.quit()
                self.log.wait_for(r"POP3 Session [0-9a-f]{8} close", timeout=20,
                                  count=2 if where == "transcripts" else 1)
                if where == "windows":
                    logs = [self.servers.smtp_window.text, self.servers.pop3_window.text]
                else:
                    created = set(glob.glob(os.path.join(transcript_folder(), "*", "*.txt")))
                    logs = []
                    for path in sorted(created - before):
                        with open(path, "rb") as transcript:
                            logs.append(transcript.read())
                    self.assertEqual(len(logs), 2)
                for log in logs:
                    self.assertIn(body, log)


def thread_limit_child():
    """Runs under a process limit: clients connect until a session thread cannot be started,
    then the server must still admit a client once two sessions have ended."""
    servers = Servers()
    port = servers.start(SMTP)
    set_account("kept", "pw")
    send_mail("kept", b"Subject: kept\r\n\r\nstays\r\n")
    held = []
    refused = False
    for _ in range(200):
        client = Client(port)
        try:
            client.line()
        except (EOFError, OSError):
            refused = True
            client.close()
            break
        held.append(client)
    print("refused", refused, flush=True)
    for client in held[:2]:
        client.command("QUIT\r\n")
        client.closed()
        client.close()
    servers.system.wait_for(r"SMTP Session [0-9a-f]{8} close", count=2, timeout=30)
    # A session is reported closed as its thread finishes, a moment before the kernel counts that
    # thread out of the limit: a client may still be turned away until then.
    greeted = False
    for _ in range(100):
        again = Client(port)
        try:
            greeted = again.line() == GREETING
            break
        except (EOFError, OSError):
            time.sleep(0.1)
        finally:
            again.close()
    print("greeted again", greeted, flush=True)
    servers.system.wait_for(r"SMTP Session [0-9a-f]{8} start", count=len(held) + 1)
    engine.Server_Command(SMTP, STATUS_REPORT, 0, 0)
    connects = servers.system.wait_for(r"SMTP Connect: (\d+)\r\n")
    print("connects", int(connects[0]) - len(held), flush=True)
    print("stored", count_messages("kept"), flush=True)
    print("why", servers.system.wait_for(r"SMTP accept\.\.\.(closed, no session thread): ")[0],
          flush=True)
    for client in held[2:]:
        client.close()
    servers.close()


def window_churn_child():
    """Windows destroyed and freed right after their detach, while the SYSTEM poster may still be
    inside a call to them: the host frees its callbacks as soon as the destroy returns."""
    import gc

    from marrowin import TextWindow

    with socket.socket() as blocker:
        blocker.bind(("0.0.0.0", 0))
        port = blocker.getsockname()[1]
        for _ in range(1000):
            window = TextWindow()
            engine.Server_Log(SYSTEM, ATTACH, window.handle, 0)
            for _ in range(3):
                engine.Server_Initialize(POP3, port, 0)  # two SYSTEM lines each, at once
            engine.Server_Log(SYSTEM, DETACH, 0, 0)
            window.destroy()
            del window
            gc.collect()
    print("survived", flush=True)


def exit_while_busy_child():
    """A script that ends with its servers running and clients talking: engine threads keep
    writing into its windows while the interpreter shuts down."""
    global servers_left_running  # kept to the end, as a script's globals are
    servers_left_running = Servers()
    port = servers_left_running.start(SMTP)

    def talk():
        with socket.create_connection(("127.0.0.1", port)) as client:
            client.sendall(b"NOOP\r\n" * 200)
            time.sleep(60)

    for _ in range(5):
        threading.Thread(target=talk, daemon=True).start()
    servers_left_running.system.wait_for(r"SMTP Session [0-9a-f]{8} start", count=5)
    time.sleep(1.5)
    print("leaving", flush=True)


class WindowLifetimeTest(unittest.TestCase):
    def run_child(self, mode):
        here = os.path.dirname(os.path.abspath(__file__))
        result = subprocess.run([sys.executable, os.path.join(here, "test_engine_spine.py"), mode],
                                capture_output=True, timeout=300, cwd=here)
        return result.returncode, result.stdout.decode() + result.stderr.decode()

    def test_window_freed_right_after_destroy_is_never_called(self):
        code, output = self.run_child("window-churn")
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "survived\n")  # no "Exception ignored" from a freed callback

    def test_script_that_ends_without_closing_its_servers_exits_cleanly(self):
        code, output = self.run_child("exit-while-busy")
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "leaving\n")


class ThreadLimitTest(unittest.TestCase):
    # ASan preloaded into the interpreter cannot intercept a C++ throw from a library loaded after
    # it started, and std::thread reports the limit by throwing: that run would test ASan.
    @unittest.skipIf("libasan" in os.environ.get("LD_PRELOAD", ""),
                     "a C++ exception under a preloaded ASan runtime")
    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and
                         shutil.which("prlimit") and shutil.which("setpriv"),
                         "needs root to run a child as nobody under prlimit")
    def test_session_thread_that_cannot_start_closes_only_its_connection(self):
        # A per-user limit applies to root only as another user. The child runs as nobody with
        # room for a handful of threads above what nobody runs already.
        running = 0
        for status in glob.glob("/proc/[0-9]*/status"):
            try:
                with open(status) as lines:
                    fields = dict(line.split(":", 1) for line in lines if ":" in line)
                if fields.get("Uid", "").split()[:1] == ["65534"]:
                    running += int(fields.get("Threads", "1"))
            except OSError:
                pass
        # The child runs from copies of its scripts, the ABI header and the libraries in a
        # folder the user nobody can read, since the checkout may be open to root only.
        here = os.path.dirname(os.path.abspath(__file__))
        folder = public_folder(self)
        bin_folder = copy_engine(os.path.abspath(os.environ.get("MARROWIN_BIN") or os.path.join(
            here, "..", "..", "build", "bin")), folder)
        scripts = copy_into(os.path.join(folder, "e2e"), glob.glob(os.path.join(here, "*.py")))
        copy_into(os.path.join(folder, "source", "engine", "include", "marrowin"),
                  [os.path.join(SOURCE, "engine", "include", "marrowin", "engine_api.h")])
        env = {key: value for key, value in os.environ.items() if key != "XDG_STATE_HOME"}
        env.update(MARROWIN_BIN=bin_folder, MARROWIN_SOURCE=os.path.join(folder, "source"),
                   PYTHONDONTWRITEBYTECODE="1")
        result = subprocess.run(
            ["prlimit", "--nproc=%d" % (running + 24)] + AS_NOBODY +
            ["/usr/bin/python3", os.path.join(scripts, "test_engine_spine.py"), "thread-limit"],
            capture_output=True, timeout=300, env=env, cwd=folder)
        output = result.stdout.decode() + result.stderr.decode()
        self.assertEqual(result.returncode, 0, output)
        self.assertEqual(result.stdout.decode().splitlines(), [
            "refused True", "greeted again True", "connects 1", "stored 1",
            "why closed, no session thread"], output)


if __name__ == "__main__":
    if sys.argv[1:] == ["thread-limit"]:
        thread_limit_child()
    elif sys.argv[1:] == ["window-churn"]:
        window_churn_child()
    elif sys.argv[1:] == ["exit-while-busy"]:
        exit_while_busy_child()
    else:
        unittest.main()
