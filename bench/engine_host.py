#!/usr/bin/env python3
"""The engine in a process of its own, for the benchmark probes.

Run as a program, it loads the shipped engine library (real pacing), attaches a SYSTEM window and
two traffic windows the way the panel does, and takes one command per line on stdin, answering one
line on stdout. The traffic windows drop what they get without copying it, so the process holds
what the engine holds and little else.

Imported, it offers EngineHost, which starts that process and reads its CPU time and memory from
/proc; Dialogue, a raw line client; and report(), which prints one row of the benchmark table.
"""
import ctypes
import glob
import os
import resource
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROW = "%-48s %12s %14s %s"


def report(figure, measured, target, holds):
    """One row of the table: holds is True, False or None (a figure reported only)."""
    verdict = "-" if holds is None else ("yes" if holds else "NO")
    print(ROW % (figure, measured, target, verdict), flush=True)


def note(text):
    """Progress and detail go to stderr, so stdout holds the rows alone."""
    print(text, file=sys.stderr, flush=True)


class EngineHost:
    """The parent's side: starts the engine process and asks it to do things."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__)], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True, bufsize=1)
        self.pid = self.process.pid
        self._expect("ready")

    def _expect(self, word):
        answer = self.process.stdout.readline().strip()
        if not answer.startswith(word):
            raise RuntimeError("engine host said %r, expected %r" % (answer, word))
        return answer[len(word):].strip()

    def heap_bytes(self):
        """Bytes handed out by malloc in the engine process and not freed yet."""
        return int(self.call("heap"))

    def call(self, *words):
        self.process.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.process.stdin.flush()
        return self._expect("ok")

    def start(self, server):
        return int(self.call("start", server))

    def cpu_total(self):
        """CPU time of the engine process since it started, ended threads included (getrusage)."""
        return float(self.call("cpu"))

    def thread_count(self):
        return len(os.listdir("/proc/%d/task" % self.pid))

    def status_kib(self, field):
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise KeyError(field)

    def rss_kib(self):
        return self.status_kib("VmRSS")

    def peak_kib(self):
        return self.status_kib("VmHWM")

    def reset_peak(self):
        """Sets the peak resident size back to the current one (Linux 4.0 and later)."""
        with open("/proc/%d/clear_refs" % self.pid, "w") as refs:
            refs.write("5")

    def cpu_seconds(self):
        """CPU time of the threads alive now, in nanosecond steps (the scheduler's own count).

        Threads that ended are not in it: compare two readings only over a span in which no
        thread ends."""
        total = 0
        for path in glob.glob("/proc/%d/task/*/schedstat" % self.pid):
            try:
                with open(path) as stat:
                    total += int(stat.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass  # the thread ended while we looked
        return total / 1e9

    def close(self):
        if self.process.poll() is None:
            try:
                self.call("quit")
            except (RuntimeError, BrokenPipeError):
                pass
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Dialogue:
    """A raw client for one connection: sends lines, reads CR LF lines as they arrive."""

    def __init__(self, port, timeout=120):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.pending = b""

    def line(self):
        while b"\r\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\r\n", 1)
        return line

    def expect(self, code, lines=1):
        """Reads lines replies and checks that the last one starts with code."""
        for _ in range(lines):
            line = self.line()
        if not line.startswith(code.encode()):
            raise RuntimeError("expected %s, got %r" % (code, line))
        return line

    def command(self, text, code, lines=1):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.expect(code, lines)

    def close(self):
        self.sock.close()


# ---- the engine process ------------------------------------------------------------------------

class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def mallinfo2():
    """glibc's allocation totals over every arena (glibc 2.33 and later)."""
    function = ctypes.CDLL(None).mallinfo2
    function.restype = _MallInfo2
    return function()


def injected_text(size):
    """A message of exactly size bytes (at least 1 KiB): 1024-byte lines, final ".\r\n" last."""
    line = b"Y" * 1022 + b"\r\n"
    text = b"Subject: injected\r\n\r\n" + line * (size // len(line))
    return text[:size - 5] + b"\r\n.\r\n"


def serve():
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    import marrowin  # loads the engine: only the child does

    engine, platform = marrowin.engine, marrowin.platform
    # The traffic callbacks take the text as a bare pointer: no copy of a large message is made.
    discard_text = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
    discard = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
    create = ctypes.CFUNCTYPE(ctypes.c_int32, discard_text, discard, discard_text,
                              ctypes.c_void_p)(("TextWindow_Create", platform))
    callbacks = (discard_text(lambda c, t: None), discard(lambda c: None),
                 discard_text(lambda c, t: None))
    system = marrowin.TextWindow()
    traffic = [create(*callbacks, None), create(*callbacks, None)]
    engine.Server_Log(marrowin.SYSTEM, marrowin.ATTACH, system.handle, 0)
    engine.Server_Log(marrowin.SMTP, marrowin.ATTACH, traffic[0], 0)
    engine.Server_Log(marrowin.POP3, marrowin.ATTACH, traffic[1], 0)
    servers = {"smtp": marrowin.SMTP, "pop3": marrowin.POP3, "system": marrowin.SYSTEM}
    started = []

    def answer(text=""):
        sys.stdout.write(("ok " + str(text)).strip() + "\n")
        sys.stdout.flush()

    sys.stdout.write("ready\n")
    sys.stdout.flush()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        if command == "start":  # server [ipv6]
            port = marrowin.free_port()
            engine.Server_Initialize(servers[args[0]], port, int(args[1]) if args[1:] else 0)
            system.wait_for(r"accept port %d ready" % port, timeout=30)
            started.append(servers[args[0]])
            answer(port)
        elif command == "close":  # server: how long Server_Close took, in ms
            begun = time.perf_counter()
            engine.Server_Close(servers[args[0]])
            answer("%.1f" % ((time.perf_counter() - begun) * 1000))
        elif command == "state":  # server setting value: smtp SMTP_TLS_PORT 4650
            # The value may be a code's name too: system SYSTEM_PACING PACING_OFF.
            value = int(args[2]) if args[2].isdigit() else marrowin.CODES["MARROWIN_" + args[2]]
            engine.Server_State(servers[args[0]], marrowin.CODES["MARROWIN_" + args[1]], value, 0)
            answer()
        elif command == "detach":  # server: its traffic window gets nothing more
            engine.Server_Log(servers[args[0]], marrowin.DETACH, 0, 0)
            answer()
        elif command == "cpu":  # user and system seconds of every thread, ended ones too
            usage = resource.getrusage(resource.RUSAGE_SELF)
            answer("%.6f" % (usage.ru_utime + usage.ru_stime))
        elif command == "account":  # name password
            marrowin.set_account(args[0], args[1])
            answer()
        elif command == "switch":  # server setting on: smtp SMTP_LOG_MAIL_BODY 0
            marrowin.set_switch(servers[args[0]], marrowin.CODES["MARROWIN_" + args[1]],
                                int(args[2]))
            answer()
        elif command == "accounts":  # prefix count password
            prefix, count, password = args[0], int(args[1]), args[2]
            for i in range(count):
                marrowin.set_account("%s%d" % (prefix, i), password)
            answer()
        elif command == "count":
            answer(marrowin.count_messages(args[0]))
        elif command == "inject":  # name count size: Server_Send of a text of size bytes, timed
            name, count, size = args[0].encode(), int(args[1]), int(args[2])
            text = injected_text(size)
            start = time.monotonic()
            engine.Server_Send(marrowin.POP3, count, text, name)
            elapsed = time.monotonic() - start
            del text
            answer("%.6f" % elapsed)
        elif command == "clear":
            marrowin.clear_mailbox(args[0])
            answer()
        elif command == "heap":  # bytes the allocator has handed out and not had back
            info = mallinfo2()
            answer(info.uordblks + info.hblkhd)
        elif command == "quit":
            for server in started:
                engine.Server_Command(server, marrowin.REQUEST_STOP, 0, 0)
            for server in started:
                engine.Server_Close(server)
            for server in (marrowin.SYSTEM, marrowin.SMTP, marrowin.POP3):
                engine.Server_Log(server, marrowin.DETACH, 0, 0)
            # Destroyed while their callbacks are alive: a destroy waits for a call still in one.
            system.destroy()
            for handle in traffic:
                platform.TextWindow_Destroy(handle)
            answer()
            return
        else:
            sys.stdout.write("error unknown command %s\n" % command)
            sys.stdout.flush()


if __name__ == "__main__":
    serve()
