"""The server as a process: its ready line, its control token, and the ways it ends (told, its lifetime, its
parent gone)."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import clientcodec

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orvane_test_server.py")
READY = re.compile(r"^ORVANE-TEST-SERVER READY port=(\d+) control=(\d+) token=([0-9a-f]{32})$")


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().split(") ")[1][0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


class ProcessTest(unittest.TestCase):
    def setUp(self):
        # The servers' private databases go into a folder of this test, which must be empty again at the end.
        self.temporary = tempfile.mkdtemp(prefix="orvane-process-test-")
        self.environment = dict(os.environ, TMPDIR=self.temporary)
        self.addCleanup(self.check_temporary)  # the first cleanup runs last, after every server was reaped
        self.scripts = tempfile.mkdtemp(prefix="orvane-process-scripts-")
        self.addCleanup(shutil.rmtree, self.scripts)

    def check_temporary(self):
        left = os.listdir(self.temporary)
        shutil.rmtree(self.temporary)
        self.assertEqual(left, [])

    def start(self, *arguments):
        process = subprocess.Popen(
            [sys.executable, SCRIPT, "--port", "0"] + list(arguments),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=self.environment,
        )
        self.addCleanup(self.reap, process)
        line = process.stdout.readline().strip()
        match = READY.match(line)
        self.assertIsNotNone(match, "ready line %r; stderr %r" % (line, process.stderr.read() if not line else ""))
        return process, int(match.group(1)), int(match.group(2)), match.group(3)

    def reap(self, process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        process.wait(10)
        process.stdout.close()
        process.stderr.close()

    def test_ready_line_then_serving_until_told_to_stop(self):
        process, port, control_port, token = self.start()
        client = clientcodec.Client(port)
        self.assertTrue(client.login().ok)
        control = clientcodec.Control(control_port, token)
        self.assertEqual(control("shutdown"), {"ok": True})
        self.assertEqual(process.wait(10), 0)
        control.close()
        client.close()

    def test_a_second_server_on_a_taken_port_fails_to_start(self):
        _, port, _, _ = self.start()
        second = subprocess.run(
            [sys.executable, SCRIPT, "--port", str(port)],
            capture_output=True,
            text=True,
            timeout=30,
            env=self.environment,
        )
        self.assertEqual(second.returncode, 2)
        self.assertIn("cannot start", second.stderr)
        self.assertEqual(second.stdout, "")

    def write_script(self, name, text):
        path = os.path.join(self.scripts, name)
        with open(path, "w", encoding="utf-8") as script:
            script.write(text)
        return path

    def test_an_init_script_sets_up_the_database_before_the_ready_line(self):
        script = self.write_script(
            "sample.sql",
            "-- set-up of a test\n"
            "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20), born DATE);\n"
            "INSERT INTO people VALUES (1, 'Zoë Groß', '1990-05-17'), (2, 'Søren', NULL);\n",
        )
        _, port, _, _ = self.start("--init-sql", script)
        client = clientcodec.Client(port)
        self.addCleanup(client.close)
        self.assertTrue(client.login().ok)
        reply = client.execute("select name, born from people order by id")
        self.assertEqual(reply.tokens("Column-Types"), ["VK_STRING", "VK_TIME"])
        rows = client.read_rows(["VK_STRING", "VK_TIME"], 2)
        self.assertEqual(rows, [["Zoë Groß", (1990, 5, 17, 0)], ["Søren", None]])

    def test_refused_options(self):
        failing = self.write_script("failing.sql", "CREATE TABLE a (x INTEGER);\nINSERT INTO missing VALUES (1);\n")
        not_text = os.path.join(self.scripts, "latin1.sql")
        with open(not_text, "wb") as script:
            script.write(b"SELECT 'Gr\xdf';\n")
        rows = [
            ("non-loopback host", ["--host", "0.0.0.0"], "loopback only"),
            ("certificate without key", ["--tls-cert", "x.pem"], "go together"),
            ("missing certificate", ["--tls-cert", "/none.pem", "--tls-key", "/none.key"], "cannot start"),
            ("missing init script", ["--init-sql", "/none.sql"], "cannot start"),
            ("init script that SQLite refuses", ["--init-sql", failing], "no such table: missing"),
            ("init script that is not UTF-8", ["--init-sql", not_text], "cannot start"),
        ]
        for name, arguments, text in rows:
            with self.subTest(name):
                result = subprocess.run(
                    [sys.executable, SCRIPT, "--port", "0"] + arguments,
                    capture_output=True,
                    text=True,
                    timeout=30,
                    env=self.environment,
                )
                self.assertEqual(result.returncode, 2)
                self.assertIn(text, result.stderr)

    def test_termination_stops_the_server_the_orderly_way(self):
        process, _, _, _ = self.start()
        self.assertEqual(len(os.listdir(self.temporary)), 1)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(10), 0)

    def test_the_server_stops_after_its_lifetime(self):
        process, _, _, _ = self.start("--max-lifetime", "0.3")
        self.assertEqual(process.wait(10), 0)

    def test_the_server_stops_when_its_parent_is_gone(self):
        launcher = (
            "import subprocess, sys\n"
            "p = subprocess.Popen([sys.executable, %r, '--port', '0'], stdout=subprocess.PIPE, text=True)\n"
            "print(p.stdout.readline().strip(), p.pid, flush=True)\n" % SCRIPT
        )
        result = subprocess.run(
            [sys.executable, "-c", launcher], capture_output=True, text=True, timeout=30, env=self.environment
        )
        line, pid = result.stdout.rsplit(" ", 1)
        self.assertIsNotNone(READY.match(line))
        self.assertTrue(clientcodec.wait_until(lambda: not alive(int(pid)), timeout=10))


if __name__ == "__main__":
    unittest.main()
