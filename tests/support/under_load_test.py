"""The under-load script: its figures, its exit status and that the busy
loops it starts never outlive it, whichever way it ends."""

import os
import signal
import subprocess
import sys
import re
import tempfile
import time
import unittest
from pathlib import Path

SCRIPT = Path(__file__).with_name("under-load")

# Written by the command under test: the process ids of its parent's other
# children, which are the busy loops. Then, when asked, it waits until the
# file named by RELEASE exists.
LIST_LOOPS = r"""
ps -o pid= --ppid "$PPID" | while read -r pid; do
  [ "$pid" != "$$" ] && echo "$pid"
done > "$OUT.tmp"
mv "$OUT.tmp" "$OUT"
if [ -n "$RELEASE" ]; then
  while [ ! -e "$RELEASE" ]; do sleep 0.05; done
fi
"""


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class UnderLoad(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = Path(self.folder.name)
        self.env = dict(os.environ, TMPDIR=str(self.dir))

    def tearDown(self):
        self.folder.cleanup()

    def run_script(self, *args):
        return subprocess.run([str(SCRIPT), *args], env=self.env, capture_output=True, text=True)

    def test_figures_and_status(self):
        counter = self.dir / "count"
        # Fails on its second run only, and says so on standard output.
        second_fails = f'n=$(cat {counter} 2>/dev/null || echo 0); n=$((n+1)); echo $n > {counter}; ' \
                       f'[ $n -ne 2 ] || {{ echo "run two broke"; exit 3; }}'
        cases = [
            ("every run passes", ["3", "true"], 0, "under-load: 3 passed, 0 failed"),
            ("every run fails", ["2", "false"], 1, "under-load: 0 passed, 2 failed"),
            ("one run of three fails", ["3", "sh", "-c", second_fails], 1, "under-load: 2 passed, 1 failed"),
        ]
        for name, args, status, last in cases:
            with self.subTest(name):
                counter.unlink(missing_ok=True)
                result = self.run_script("--loops", "2", *args)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines()[-1], last)
                # The output of each failed run, and only of those, is kept
                # where the script says.
                kept = [Path(path) for path in re.findall(r"output in (\S+)$", result.stdout, re.M)]
                self.assertEqual(len(kept), int(last.split()[3]), result.stdout)
                self.assertEqual(sorted(kept), sorted(self.dir.glob("under-load.*/*.log")))
                for log in kept:
                    log.unlink()
                if name == "one run of three fails":
                    self.assertEqual([log.name for log in kept], ["run-2.log"])
        self.assertEqual(list(self.dir.glob("under-load.*/*.log")), [])

    def test_bad_arguments_are_refused(self):
        for args in [[], ["true"], ["0", "true"], ["x", "true"], ["--loops"], ["--loops", "x", "1", "true"]]:
            with self.subTest(args=args):
                result = self.run_script(*args)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn("usage", result.stderr)

    def test_loops_end_with_the_script(self):
        out = self.dir / "loops"
        release = self.dir / "release"
        for ending in ["normal", "SIGTERM", "SIGINT"]:
            with self.subTest(ending):
                out.unlink(missing_ok=True)
                release.unlink(missing_ok=True)
                env = dict(self.env, OUT=str(out), RELEASE="" if ending == "normal" else str(release))
                script = subprocess.Popen([str(SCRIPT), "--loops", "3", "1", "sh", "-c", LIST_LOOPS], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if ending != "normal":
                    while not out.exists():
                        self.assertIsNone(script.poll(), "the script ended before its command listed the loops")
                        time.sleep(0.05)
                    script.send_signal(getattr(signal, ending))
                    release.touch()
                script.wait()
                loops = [int(pid) for pid in out.read_text().split()]
                self.assertEqual(len(loops), 3, loops)
                self.assertEqual([pid for pid in loops if alive(pid)], [], "busy loops left running")
                self.assertEqual(script.returncode, {"normal": 0, "SIGTERM": 143, "SIGINT": 130}[ending])


if __name__ == "__main__":
    sys.exit(unittest.main())
