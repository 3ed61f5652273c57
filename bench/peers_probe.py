#!/usr/bin/env python3
"""Figures beside the servers a user would pick instead: SMTP against npm's smtp-server as an
in-memory sink (bench/peers/smtp_sink.js), POP3 against Debian's dovecot run as a scratch
instance with a Maildir holding the same messages the engine holds.

The engine runs with its pacing off, in a process of its own (engine_host.py). Every figure is
taken in turns, Marrowin then the peer, round after round, so load elsewhere on the machine falls
on both sides; a ratio is the median of the rounds' own ratios, above 1 when Marrowin does better.
The engine's threads run at nice 19, the lowest priority; the peers are started at nice 19 too, so
when other work holds the CPUs both sides wait alike.
A peer that cannot be installed or started gives a "skipped" row instead of its figures.

smtp-server as set up here sends its greeting about 100 ms after a connection opens, so that wait
dominates its side of the rows that open a connection per message. The engine logs every command,
reply and message to its traffic window, which in this host is a Python callback called three
times a line (prefix, text, caret); the small POP3 figures are shown once more with the window
detached, when the lines go to a transcript file instead.
"""
import filecmp
import grp
import os
import pwd
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_host import Dialogue, EngineHost, injected_text, note, report  # noqa: E402
from smtp_probe import message, transaction  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024
LARGE_MIB = 64
SMALL = 2048
ROUNDS = 5  # odd, so a median is one round's figure
BURST = 200  # messages on one connection
SERIAL = 50  # connections one after another, a message each
CONCURRENT = 50  # clients at once, a message each
RETRS = 1000
SEND_BATCH = 100
NOOPS = 200
ACCOUNT, PASSWORD = "bench", "secret"
LARGE_ACCOUNT = "large"
STARTUP_S = 30


def in_turns(sides, turn, rounds=ROUNDS):
    """Runs turn(side) for each side in order, rounds times; returns each side's results."""
    results = {side: [] for side in sides}
    for number in range(rounds):
        for side in sides:
            results[side].append(turn(side))
        note("round %d: %s" % (number, ", ".join(
            "%s %.4f" % (side, results[side][-1]) for side in sides)))
    return results


def report_ratio(figure, results, peer, target, unit="ms", scale=1000):
    """A row for the ratio peer / Marrowin over times (above 1: Marrowin faster), with its target
    or None for a figure reported only, and a row with each side's median."""
    ratio = statistics.median(p / m for m, p in zip(results["Marrowin"], results[peer]))
    medians = ["%.1f" % (scale * statistics.median(results[side])) for side in results]
    if target is None:
        report(figure, "%.2fx" % ratio, "report only", None)
    else:
        report("%s, vs %s" % (figure, peer), "%.2fx" % ratio, ">= %.1fx" % target,
               ratio >= target)
    report("  Marrowin / %s (%s)" % (peer, unit), " / ".join(medians), "report only", None)


def wait_for_port(port, process, what):
    deadline = time.monotonic() + STARTUP_S
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("%s ended at its start (exit %d)" % (what, process.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise TimeoutError("%s does not listen on port %d" % (what, port))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def at_engine_priority():
    """Run in a peer's process before it starts: the nice value the engine's threads take."""
    os.setpriority(os.PRIO_PROCESS, 0, 19)


def paced_off_host():
    host = EngineHost()
    host.call("state", "system", "SYSTEM_PACING", "PACING_OFF")
    return host


# ---- SMTP beside smtp-server -------------------------------------------------------------------

def npm_folder():
    """The smtp-server package, pinned in bench/peers/package.json, installed into the build
    folder once; None (with the reason) when npm or its registry cannot be had."""
    build = os.path.realpath(os.path.join(os.environ.get("MARROWIN_BIN", "build/bin"), ".."))
    folder = os.path.join(build, "bench-peers")
    manifest = os.path.join(HERE, "peers", "package.json")
    installed = os.path.join(folder, "node_modules", "smtp-server", "package.json")
    os.makedirs(folder, exist_ok=True)
    pinned = os.path.join(folder, "package.json")
    if os.path.exists(installed) and filecmp.cmp(manifest, pinned, shallow=False):
        return folder, None
    if not shutil.which("npm") or not shutil.which("node"):
        return None, "npm unavailable"
    shutil.copyfile(manifest, pinned)
    # npm's cache goes beside the package, not into the user's home.
    done = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefer-offline",
                           "--fetch-retries=1", "--fetch-timeout=30000",
                           "--cache", os.path.join(folder, "npm-cache")],
                          cwd=folder, stdout=sys.stderr, stderr=sys.stderr)
    if done.returncode != 0 or not os.path.exists(installed):
        return None, "npm unavailable"
    return folder, None


def start_sink(folder):
    """The sink's process and the port it reports."""
    environment = dict(os.environ, NODE_PATH=os.path.join(folder, "node_modules"))
    process = subprocess.Popen(["node", os.path.join(HERE, "peers", "smtp_sink.js")],
                               stdout=subprocess.PIPE, text=True, env=environment,
                               preexec_fn=at_engine_priority)
    port = process.stdout.readline().strip()
    if not port.isdigit():
        stop(process)
        raise RuntimeError("the SMTP sink did not start")
    wait_for_port(int(port), process, "the SMTP sink")
    return process, int(port)


def smtp_session(port):
    client = Dialogue(port)
    client.expect("220")
    client.sock.sendall(b"EHLO bench.example.org\r\n")
    while not client.line().startswith(b"250 "):
        pass
    return client


def send(client, chunks):
    client.command("MAIL FROM:<bench@example.org>", "250")
    client.command("RCPT TO:<%s@kestrevane.localhost>" % ACCOUNT, "250")
    client.command("DATA", "354")
    for chunk in chunks:
        client.sock.sendall(chunk)
    client.expect("250")


def one_message_session(port, chunks):
    client = smtp_session(port)
    send(client, chunks)
    client.command("QUIT", "221")
    client.close()


def burst(port, chunks):
    client = smtp_session(port)
    start = time.monotonic()
    for _ in range(BURST):
        send(client, chunks)
    elapsed = time.monotonic() - start
    client.command("QUIT", "221")
    client.close()
    return elapsed


def serial(port, chunks):
    start = time.monotonic()
    for _ in range(SERIAL):
        one_message_session(port, chunks)
    return time.monotonic() - start


def concurrent(port, chunks):
    """CONCURRENT clients let go at once, each one session with one message: the time until the
    last has its 221."""
    gate = threading.Barrier(CONCURRENT + 1)
    failures = []

    def client():
        gate.wait()
        try:
            one_message_session(port, chunks)
        except Exception as error:  # noqa: BLE001 - reported below, after every thread ended
            failures.append(error)

    threads = [threading.Thread(target=client) for _ in range(CONCURRENT)]
    for thread in threads:
        thread.start()
    gate.wait()
    start = time.monotonic()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - start
    if failures:
        raise RuntimeError("%d of %d clients failed: %r" % (len(failures), CONCURRENT,
                                                           failures[0]))
    return elapsed


def large_data(port, chunks, sessions):
    """One 64 MiB message on the side's open session: the first data byte to the 250."""
    if port not in sessions:
        sessions[port] = smtp_session(port)
    return transaction(sessions[port], ACCOUNT, chunks)


def smtp_rows():
    peer = "smtp-server"
    folder, reason = npm_folder()
    if not folder:
        report("SMTP beside %s: skipped: %s" % (peer, reason), "-", "-", None)
        return
    try:
        sink, sink_port = start_sink(folder)
    except (RuntimeError, TimeoutError) as error:
        report("SMTP beside %s: skipped: %s" % (peer, error), "-", "-", None)
        return
    host = paced_off_host()
    try:
        ports = {"Marrowin": host.start("smtp"), peer: sink_port}
        host.call("account", ACCOUNT, PASSWORD)
        small = [injected_text(SMALL)]
        large = message(LARGE_MIB * MIB)
        sessions = {}

        def figure(work, stored_each):
            def turn(side):
                seconds = work(ports[side])
                if side == "Marrowin":
                    stored = int(host.call("count", ACCOUNT))
                    if stored != stored_each:
                        raise RuntimeError("Marrowin stored %d of %d" % (stored, stored_each))
                    host.call("clear", ACCOUNT)
                return seconds
            return in_turns(ports, turn)

        rows = [
            ("SMTP %d x 2 KiB on one connection" % BURST,
             lambda port: burst(port, small), BURST),
            ("SMTP %d connections in a row" % SERIAL,
             lambda port: serial(port, small), SERIAL),
            ("SMTP %d clients at once" % CONCURRENT,
             lambda port: concurrent(port, small), CONCURRENT),
            ("SMTP %d MiB DATA to 250" % LARGE_MIB,
             lambda port: large_data(port, large, sessions), 1),
        ]
        for title, work, stored_each in rows:
            note("== " + title)
            report_ratio(title, figure(work, stored_each), peer, 1.0)
        for client in sessions.values():
            client.command("QUIT", "221")
            client.close()
    finally:
        host.close()
        stop(sink)


# ---- POP3 beside dovecot -----------------------------------------------------------------------

# Without chroot, which only root may do: the instance serves loopback alone.
DOVECOT_CONF = """\
base_dir = {scratch}/run
state_dir = {scratch}/state
log_path = {scratch}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = {internal_user}
default_internal_group = {internal_group}
default_login_user = {login_user}
first_valid_uid = 1
mail_location = maildir:~/Maildir
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {scratch}/users
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {scratch}/users
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
}}
service anvil {{
  chroot =
}}
"""


def dovecot_users():
    """Who dovecot runs as: the caller when not root; as root, Debian's own dovecot users, since
    dovecot refuses root for its login processes and for mail access."""
    if os.getuid() != 0:
        me = pwd.getpwuid(os.getuid())
        group = grp.getgrgid(me.pw_gid).gr_name
        return me.pw_name, group, me.pw_name, me.pw_uid, me.pw_gid
    internal = pwd.getpwnam("dovecot")
    return "dovecot", "dovecot", "dovenull", internal.pw_uid, internal.pw_gid


def fill_maildir(home, texts):
    """A Maildir of the given messages (each as the engine holds it, final ".\\r\\n" included),
    stored the way dovecot stores mail: lines ending in LF."""
    maildir = os.path.join(home, "Maildir")
    for folder in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(maildir, folder), exist_ok=True)
    for number, text in enumerate(texts):
        name = "%d.M%dP1.bench:2,S" % (1700000000 + number, number)
        with open(os.path.join(maildir, "cur", name), "wb") as file:
            file.write(text[:-3].replace(b"\r\n", b"\n"))


def start_dovecot(scratch, mailboxes):
    """A dovecot of our own in scratch, serving the given {account: [texts]}; its process and
    port. Its configuration and state stay in scratch; the system's dovecot is not touched."""
    internal_user, internal_group, login_user, uid, gid = dovecot_users()
    for folder in ("run", "state"):
        os.makedirs(os.path.join(scratch, folder))
    lines = []
    for account, texts in mailboxes.items():
        home = os.path.join(scratch, "home", account)
        fill_maildir(home, texts)
        lines.append("%s:{PLAIN}%s:%d:%d::%s\n" % (account, PASSWORD, uid, gid, home))
    with open(os.path.join(scratch, "users"), "w") as users:
        users.writelines(lines)
    for root, folders, files in os.walk(os.path.join(scratch, "home")):
        for name in [root] + [os.path.join(root, entry) for entry in folders + files]:
            os.chown(name, uid, gid)
    port = free_port()
    config = os.path.join(scratch, "dovecot.conf")
    with open(config, "w") as file:
        file.write(DOVECOT_CONF.format(scratch=scratch, port=port, internal_user=internal_user,
                                       internal_group=internal_group, login_user=login_user))
    # Its output goes to its log: a child left behind must not hold the bench's pipes open.
    process = subprocess.Popen([dovecot_program(), "-F", "-c", config], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=at_engine_priority)
    wait_for_port(port, process, "dovecot")
    return process, port


def read_log(path):
    try:
        with open(path, errors="replace") as log:
            return log.read()[-2000:]
    except OSError:
        return ""


def dovecot_program():
    return shutil.which("dovecot") or shutil.which("dovecot", path="/usr/sbin:/sbin")


def pop3_login(port, account):
    client = Dialogue(port)
    client.expect("+OK")
    client.command("USER " + account, "+OK")
    client.command("PASS " + PASSWORD, "+OK")
    return client


def read_to_end(client):
    """Reads one multi-line reply's text to its final line; returns its size."""
    received, tail = len(client.pending), client.pending[-5:]
    client.pending = b""
    while tail != b"\r\n.\r\n":
        chunk = client.sock.recv(1 << 20)
        if not chunk:
            raise EOFError("connection closed after %d bytes" % received)
        received += len(chunk)
        tail = (tail + chunk)[-5:]
    return received


def retr(client, number, size):
    client.command("RETR %d" % number, "+OK")
    received = read_to_end(client)
    if received != size:
        raise RuntimeError("RETR %d gave %d bytes, expected %d" % (number, received, size))


def in_session(port, account, work):
    """work(client) inside one logged-in session; returns what work returns."""
    client = pop3_login(port, account)
    result = work(client)
    client.command("QUIT", "+OK")
    client.close()
    return result


def timed(work):
    def run(client):
        start = time.monotonic()
        work(client)
        return time.monotonic() - start
    return run


def retr_all(client):
    for number in range(1, RETRS + 1):
        retr(client, number, SMALL)


def noop_round_trip(client):
    """The median time from a NOOP sent to its +OK read, over NOOPS of them."""
    samples = []
    for _ in range(NOOPS):
        start = time.monotonic()
        client.command("NOOP", "+OK")
        samples.append(time.monotonic() - start)
    return statistics.median(samples)


def pop3_rows():
    peer = "dovecot"
    if not dovecot_program():
        report("POP3 beside %s: skipped: dovecot unavailable" % peer, "-", "-", None)
        return
    # A scratch folder of its own: dovecot's mail processes, not root, must be able to enter it.
    with tempfile.TemporaryDirectory(prefix="marrowin-bench-dovecot-",
                                     ignore_cleanup_errors=True) as scratch:
        os.chmod(scratch, 0o755)
        large, small = injected_text(LARGE_MIB * MIB), injected_text(SMALL)
        try:
            dovecot, dovecot_port = start_dovecot(scratch, {
                ACCOUNT: [small] * RETRS, LARGE_ACCOUNT: [large]})
        except (RuntimeError, TimeoutError, KeyError, OSError) as error:
            note(read_log(os.path.join(scratch, "dovecot.log")))
            report("POP3 beside %s: skipped: %s" % (peer, error), "-", "-", None)
            return
        del large
        host = paced_off_host()
        try:
            pop3_figures(host, {"Marrowin": host.start("pop3"), peer: dovecot_port}, peer)
        finally:
            host.close()
            stop(dovecot)


def inject(host, account, count, size):
    """count copies through Server_Send, which makes at most SEND_BATCH a call."""
    host.call("account", account, PASSWORD)
    while count > 0:
        host.call("inject", account, min(count, SEND_BATCH), size)
        count -= SEND_BATCH


def pop3_figures(host, ports, peer):
    inject(host, ACCOUNT, RETRS, SMALL)
    inject(host, LARGE_ACCOUNT, 1, LARGE_MIB * MIB)
    for account, count in ((ACCOUNT, RETRS), (LARGE_ACCOUNT, 1)):
        stored = int(host.call("count", account))
        if stored != count:
            raise RuntimeError("%s holds %d messages, expected %d" % (account, stored, count))
    # A session on each side first: dovecot indexes a Maildir at its first login.
    for side in ports:
        for account in (ACCOUNT, LARGE_ACCOUNT):
            in_session(ports[side], account, lambda client: client.command("STAT", "+OK"))
    rows = [  # figure, account, work, target, unit, scale
        ("POP3 RETR of %d MiB" % LARGE_MIB, LARGE_ACCOUNT,
         timed(lambda client: retr(client, 1, LARGE_MIB * MIB)), 0.8, "ms", 1e3),
        ("POP3 %d x 2 KiB RETR, one session" % RETRS, ACCOUNT, timed(retr_all), 0.5, "ms", 1e3),
        ("POP3 NOOP round trip, median", ACCOUNT, noop_round_trip, 0.5, "us", 1e6),
    ]
    for figure, account, work, target, unit, scale in rows:
        pop3_figure(ports, peer, figure, account, work, target, unit, scale)
    # The same small figures with the lines going to a transcript file: the engine's own share.
    host.call("detach", "pop3")
    for figure, account, work, _, unit, scale in rows[1:]:
        pop3_figure(ports, peer, "  same, traffic log to a file, not the window", account, work,
                    None, unit, scale)


def pop3_figure(ports, peer, figure, account, work, target, unit, scale):
    note("== " + figure)
    results = in_turns(ports, lambda side: in_session(ports[side], account, work))
    report_ratio(figure, results, peer, target, unit, scale)


def main():
    with tempfile.TemporaryDirectory(prefix="marrowin-bench-peers-") as scratch:
        # The engine's transcripts and certificate stay in scratch, not in the user's folders.
        for name in ("XDG_DATA_HOME", "XDG_STATE_HOME"):
            os.environ[name] = os.path.join(scratch, name.lower())
        smtp_rows()
        pop3_rows()


if __name__ == "__main__":
    main()
