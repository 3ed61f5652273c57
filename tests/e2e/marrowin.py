"""Drives the real engine library through ctypes for the end-to-end suites.

The engine is loaded once per process. Text windows are made with the platform library and collect
what the engine writes into them, so tests can wait for SYSTEM lines and traffic.
"""
import atexit
import ctypes
import os
import re
import socket
import sys
import tempfile
import threading
import time
import weakref

BIN = os.environ.get("MARROWIN_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin")
SOURCE = os.environ.get("MARROWIN_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")


def _abi_codes():
    """The ABI's named codes (MARROWIN_SMTP, MARROWIN_LOG_ATTACH, ...) from the engine's header."""
    with open(os.path.join(SOURCE, "engine", "include", "marrowin", "engine_api.h")) as header:
        return {name: int(value) for name, value in
                re.findall(r"^#define (MARROWIN_[A-Z0-9_]+) \(?(-?\d+)\)?", header.read(),
                           re.M)}


CODES = _abi_codes()
# Each code is also a name of this module without the prefix (SMTP, REQUEST_STOP, SET_ACCOUNT,
# POP3_RANDOM_UIDL, ...), so a call reads `engine.Server_Command(SMTP, STATUS_REPORT, 0, 0)`.
globals().update({name[len("MARROWIN_"):]: value for name, value in CODES.items()})
DETACH, ATTACH = CODES["MARROWIN_LOG_DETACH"], CODES["MARROWIN_LOG_ATTACH"]

_TEXT_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
_PLAIN_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


def _load():
    platform = ctypes.CDLL(os.path.join(BIN, "libQKVN_Platform.so"), mode=ctypes.RTLD_GLOBAL)
    engine = ctypes.CDLL(os.path.join(BIN, "libQKVN_Marrowin.so"))
    i32 = ctypes.c_int32
    for name, args in {
        "Server_Initialize": [i32, i32, i32], "Server_Close": [i32],
        "Server_Command": [i32, i32, i32, i32], "Server_State": [i32, i32, i32, i32],
        "Server_Log": [i32, i32, i32, i32], "Server_Version": [],
        "MailBox_State": [i32, i32, ctypes.c_char_p, ctypes.c_void_p],
        "MailBox_Get": [i32, i32, i32, ctypes.c_char_p],
        "Server_Send": [i32, i32, ctypes.c_char_p, ctypes.c_char_p],
    }.items():
        function = getattr(engine, name)
        function.argtypes, function.restype = args, i32
    platform.TextWindow_Create.argtypes = [_TEXT_FN, _PLAIN_FN, _TEXT_FN, ctypes.c_void_p]
    platform.TextWindow_Create.restype = i32
    platform.TextWindow_Destroy.argtypes = [i32]
    return engine, platform


# Transcripts of this process go to a scratch state folder, not the user's own, and so does the
# TLS certificate the engine makes for itself.
os.environ.setdefault("XDG_STATE_HOME", tempfile.mkdtemp(prefix="marrowin-e2e-state-"))
os.environ.setdefault("XDG_DATA_HOME", tempfile.mkdtemp(prefix="marrowin-e2e-data-"))
engine, platform = _load()


def _latin1(text):
    return text if isinstance(text, bytes) else text.encode("latin-1")


def set_switch(server, setting, on):
    """A protocol switch: the setting counts only with its own server (SMTP, SMTP_MAIL_THROUGH)."""
    engine.Server_State(server, setting, 1 if on else 0, 0)


def set_tls_mode(server, mode):
    """TLS_OFF, TLS_OFFERED or TLS_REQUIRED, read when the server starts."""
    engine.Server_State(server, SMTP_TLS_MODE if server == SMTP else POP3_TLS_MODE, mode, 0)


def set_tls_files(certificate, key):
    """The PEM files of the servers' certificate and key; empty for the engine's own pair."""
    engine.MailBox_State(POP3, SET_TLS_CERTIFICATE, _latin1(certificate), None)
    engine.MailBox_State(POP3, SET_TLS_KEY, _latin1(key), None)


def generated_certificate():
    """The certificate the engine makes for itself, once a server with TLS has started."""
    return os.path.join(os.environ["XDG_DATA_HOME"], "marrowin", "tls", "cert.pem")


def tls_fingerprint():
    """(True, fingerprint) of the certificate TLS would use, or (False, why)."""
    text = ctypes.create_string_buffer(TLS_TEXT_SIZE)
    done = engine.MailBox_State(POP3, TLS_FINGERPRINT, None, text) == TLS_DONE
    return done, text.value.decode()


def export_tls_certificate(file):
    """(True, fingerprint) once the certificate is written to `file`, or (False, why)."""
    text = ctypes.create_string_buffer(TLS_TEXT_SIZE)
    done = engine.MailBox_State(POP3, EXPORT_TLS_CERTIFICATE, _latin1(file), text) == TLS_DONE
    return done, text.value.decode()


def set_fault_rules(text):
    """Replaces the fault rules of both servers: (True, "") or (False, "line N: why")."""
    error = ctypes.create_string_buffer(FAULT_TEXT_SIZE)
    done = engine.MailBox_State(POP3, SET_FAULT_RULES, _latin1(text), error) == FAULT_RULES_SET
    return done, error.value.decode("latin-1")


def set_fault_seed(seed):
    """The seed of the rules' chance= draws; it restarts the rules' counters."""
    engine.Server_State(SYSTEM, SYSTEM_FAULT_SEED, seed, 0)


def private_config(folder, name, text):
    """A client's configuration file, readable by its owner only (msmtp, mpop and fetchmail
    refuse a readable file that holds a password); returns its path."""
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, 0o600)
    return path


def set_account(name, password):
    """Adds the account or gives it the new password; the export's result (ACCOUNT_SET)."""
    return engine.MailBox_State(POP3, SET_ACCOUNT, _latin1(name),
                                ctypes.c_char_p(_latin1(password)))


def delete_account(name):
    engine.MailBox_State(POP3, DELETE_ACCOUNT, _latin1(name), None)


def clear_mailbox(name):
    engine.MailBox_State(POP3, CLEAR_MAILBOX, _latin1(name), None)


def count_messages(name):
    count = ctypes.c_int32(-1)
    engine.MailBox_State(POP3, COUNT_MESSAGES, _latin1(name), ctypes.byref(count))
    return count.value


def send_mail(name, text, count=1):
    """Server_Send: count copies of text into the mailbox (into every mailbox for "admin")."""
    return engine.Server_Send(POP3, count, _latin1(text), _latin1(name))


_live_windows = weakref.WeakSet()


@atexit.register
def _destroy_live_windows():
    """Engine threads may still be writing when a script ends without closing its servers. A call
    into a finalized interpreter crashes the process, so every window goes before the interpreter."""
    for window in list(_live_windows):
        window.destroy()


class TextWindow:
    """A text window whose content is a bytes buffer; appends and replacements are recorded."""

    def __init__(self):
        self.lock = threading.Condition()
        self.text = b""
        self._callbacks = (_TEXT_FN(self._append), _PLAIN_FN(lambda context: None),
                           _TEXT_FN(self._replace))
        self.handle = platform.TextWindow_Create(*self._callbacks, None)
        _live_windows.add(self)

    def _append(self, context, text):
        with self.lock:
            self.text += text
            self.lock.notify_all()

    def _replace(self, context, text):
        with self.lock:
            self.text = text
            self.lock.notify_all()

    def clear(self):
        with self.lock:
            self.text = b""

    def lines(self):
        with self.lock:
            return self.text.decode("latin-1").split("\r\n")

    def wait_for(self, pattern, timeout=15.0, count=1):
        """Waits until `pattern` (a regex) matches `count` times; returns the matches."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                found = regex.findall(self.text.decode("latin-1"))
                if len(found) >= count:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("timed out waiting for %r in:\n%s" % (
                        pattern, self.text.decode("latin-1")))
                self.lock.wait(remaining)

    def destroy(self):
        """Waits until no engine thread is in one of our callbacks; none is called after it."""
        if self.handle:
            platform.TextWindow_Destroy(self.handle)
            self.handle = 0

    def __del__(self):
        # A window its test never destroyed (a set-up that failed half-way) must not be called
        # once its callbacks are freed.
        try:
            self.destroy()
        except Exception:  # the interpreter is shutting down
            pass


def free_port(family=socket.AF_INET):
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1" if family == socket.AF_INET else "::1", 0))
        return probe.getsockname()[1]


def transcript_folder():
    """Where the engine writes transcripts for this process: the interpreter is not beside the
    engine library, so that is the XDG state folder."""
    state = os.environ.get("XDG_STATE_HOME") or os.path.expanduser("~/.local/state")
    return os.path.join(state, "marrowin", "log")


class Servers:
    """Windows attached as the panel does, and servers started on free loopback ports."""

    def __init__(self, traffic_windows=True):
        self.system = TextWindow()
        self.smtp_window = TextWindow()
        self.pop3_window = TextWindow()
        engine.Server_Log(SYSTEM, ATTACH, self.system.handle, 0)
        if traffic_windows:
            engine.Server_Log(SMTP, ATTACH, self.smtp_window.handle, 0)
            engine.Server_Log(POP3, ATTACH, self.pop3_window.handle, 0)
        else:
            engine.Server_Log(SMTP, DETACH, 0, 0)
            engine.Server_Log(POP3, DETACH, 0, 0)
        self.ports = {}

    def start(self, server, ipv6=0, port=None):
        port = port or free_port()
        engine.Server_Initialize(server, port, ipv6)
        self.system.wait_for(r"accept port %d (ready|failed)" % port)
        self.ports[server] = port
        return port

    def close(self):
        for server in (POP3, SMTP):
            engine.Server_Command(server, REQUEST_STOP, 0, 0)
        for server in (POP3, SMTP):
            engine.Server_Close(server)
        for server in (SYSTEM, SMTP, POP3):
            engine.Server_Log(server, DETACH, 0, 0)
        for window in (self.system, self.smtp_window, self.pop3_window):
            window.destroy()


class Client:
    """A raw line client: sends bytes, reads CR LF lines exactly as they arrive."""

    def __init__(self, port, host="127.0.0.1", timeout=20.0):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.create_connection((host, port), timeout=timeout) \
            if family == socket.AF_INET else socket.socket(family, socket.SOCK_STREAM)
        if family == socket.AF_INET6:
            self.sock.settimeout(timeout)
            self.sock.connect((host, port))
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed; pending %r" % self.buffer)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line + b"\r\n"

    def exact(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def until(self, mark):
        """The bytes up to and including the first occurrence of mark."""
        start = 0
        while (at := self.buffer.find(mark, start)) < 0:
            start = max(0, len(self.buffer) - len(mark) + 1)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:at + len(mark)], self.buffer[at + len(mark):]
        return data

    def command(self, text):
        self.send(text)
        return self.line()

    def closed(self):
        """True once the server has closed the connection (waits for it)."""
        try:
            return self.sock.recv(1) == b""
        except OSError:
            return True

    def close(self):
        self.sock.close()
