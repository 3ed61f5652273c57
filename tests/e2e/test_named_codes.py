# labels: e2e
"""The suites and the bench probes call the exports with the ABI's names (SMTP, REQUEST_STOP,
SET_ACCOUNT, ...), never with the bare numbers: a number at a call says nothing of what it asks
for and is not found when a code changes."""
import ast
import glob
import os
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# The argument positions of each call that carry a server, operation or setting code.
CODE_ARGUMENTS = {
    "Server_Initialize": (0,), "Server_Close": (0,), "Server_Command": (0, 1),
    "Server_State": (0, 1), "Server_Log": (0, 1), "MailBox_State": (0, 1), "MailBox_Get": (0,),
    "Server_Send": (0,), "set_switch": (0, 1),
}


def _is_number(node):
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)):
        node = node.operand
    return (isinstance(node, ast.Constant) and isinstance(node.value, int)
            and not isinstance(node.value, bool))


def raw_codes(source, filename="<source>"):
    """(line, call) for each code argument written as a number."""
    found = []
    for node in ast.walk(ast.parse(source, filename)):
        if not isinstance(node, ast.Call):
            continue
        name = getattr(node.func, "attr", None) or getattr(node.func, "id", None)
        for position in CODE_ARGUMENTS.get(name, ()):
            if position < len(node.args) and _is_number(node.args[position]):
                found.append((node.lineno, name))
    return found


class NamedCodesTest(unittest.TestCase):
    def test_the_check_finds_numbers_at_code_positions_only(self):
        rows = [
            ("engine.Server_Command(SMTP, 3, 0, 0)", [(1, "Server_Command")]),
            ("engine.MailBox_State(2, SET_ACCOUNT, b'a', None)", [(1, "MailBox_State")]),
            ("Server_Log(-1, DETACH, 0, 0)", [(1, "Server_Log")]),
            ("set_switch(SMTP, 2, True)", [(1, "set_switch")]),
            ("engine.Server_Command(SMTP, REQUEST_STOP, 0, 0)", []),
            ("engine.Server_Send(POP3, 3, text, name)", []),  # a count of copies, not a code
            ("engine.Server_Initialize(SMTP, 65536, 0)", []),  # a port
            ("engine.MailBox_Get(POP3, 0, window, name)", []),  # an index
        ]
        for source, expected in rows:
            with self.subTest(source=source):
                self.assertEqual(raw_codes(source), expected)

    def test_suites_and_probes_use_the_names(self):
        paths = sorted(glob.glob(os.path.join(ROOT, "tests", "e2e", "*.py")) +
                       glob.glob(os.path.join(ROOT, "bench", "*.py")))
        self.assertTrue(paths)
        offenders = []
        for path in paths:
            with open(path) as source:
                offenders += ["%s:%d %s" % (os.path.relpath(path, ROOT), line, name)
                              for line, name in raw_codes(source.read(), path)]
        self.assertEqual(offenders, [])


if __name__ == "__main__":
    unittest.main()
