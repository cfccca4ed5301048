#!/usr/bin/env python3
"""The include rules of scripts/check-includes.py: a fixture tree with one
wrong include in each direction is refused, line by line; the real tree
passes."""
import subprocess
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-includes.py"


def check(src: Path):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class IncludeRules(unittest.TestCase):
    def test_each_wrong_direction_is_named(self):
        result = check(ROOT / "tests" / "fixtures" / "include_rules" / "src")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(
            result.stdout.splitlines(),
            [
                'src/ai/chat.cpp:4: includes "workspace/scanner.h": not a public header of workspace/',
                'src/framework/clock.h:6: includes "ai/chat.h": the framework layer includes no feature and not the shell',
                'src/workspace/scanner.cpp:3: includes "shell/settings.h": a feature does not include the shell',
            ],
        )

    def test_the_host_keeps_its_layers(self):
        result = check(ROOT / "src")
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)


if __name__ == "__main__":
    unittest.main()
