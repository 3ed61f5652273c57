"""Port checks for suites that need the fixed default ports (no engine is loaded here)."""
import socket


def port_free(port):
    """True if nothing listens on the port (address reuse set, as the servers set it)."""
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False
