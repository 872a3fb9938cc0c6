"""The range reading of check_node_engines.py, case by case as npm's own semver answers them,
and the check itself on a fixture lock file with one package of each kind."""
import pathlib
import subprocess
import sys
import unittest

from check_node_engines import admits, parse_version

HERE = pathlib.Path(__file__).resolve().parent

# range, version, admitted (as node-semver's satisfies() answers)
CASES = [
    ("*", "18.18.0", True),
    ("", "18.18.0", True),
    (">= 0.4", "18.18.0", True),
    (">=18.18", "18.18.0", True),
    (">=18.18", "18.17.9", False),
    (">=20", "18.20.4", False),
    (">=20", "20.9.0", True),
    ("^18.18.0 || ^20.9.0 || >=21.1.0", "18.18.0", True),
    ("^18.18.0 || ^20.9.0 || >=21.1.0", "18.17.9", False),
    ("^18.18.0 || ^20.9.0 || >=21.1.0", "19.0.0", False),
    ("^18.18.0 || ^20.9.0 || >=21.1.0", "20.9.0", True),
    ("^12.22.0 || ^14.17.0 || >=16.0.0", "16.0.0", True),
    (">16", "16.0.0", False),
    (">16", "17.0.0", True),
    (">18.18", "18.18.5", False),
    (">18.18", "18.19.0", True),
    ("<=18", "18.20.4", True),
    ("<=18", "19.0.0", False),
    ("<18.18", "18.17.9", True),
    ("<18.18", "18.18.0", False),
    ("18", "18.20.4", True),
    ("18.x", "19.0.0", False),
    ("=18.20.4", "18.20.4", True),
    ("=18.20.4", "18.20.5", False),
    ("~18.17", "18.17.9", True),
    ("~18.17", "18.18.0", False),
    ("~18", "18.20.4", True),
    ("^0.2.3", "0.2.5", True),
    ("^0.2.3", "0.3.0", False),
    ("^0.0.3", "0.0.3", True),
    ("^0.0.3", "0.0.4", False),
    ("^0.x", "0.3.0", True),
    ("^0.x", "1.5.0", False),
    ("1.2.3 - 18.19", "18.19.0", True),
    ("1.2.3 - 18.19", "18.20.4", False),
    (">=16 <18.19.0", "18.18.0", True),
    (">=16 <18.19.0", "18.19.0", False),
    (">=18.18 || >=20.x", "18.17.9", False),
]


class RangeTest(unittest.TestCase):
    def test_each_range_admits_what_npm_admits(self):
        for wanted, version, admitted in CASES:
            with self.subTest(range=wanted, version=version):
                self.assertIs(admits(wanted, parse_version(version)), admitted)


class CheckTest(unittest.TestCase):
    def test_names_each_package_that_leaves_out_the_versions_and_each_range_it_cannot_read(self):
        result = subprocess.run([sys.executable, str(HERE / "check_node_engines.py"), "--node", "18.18.0",
                                 "--npm", "9.2.0", "node_engines_fixture/package-lock.json"],
                                cwd=HERE, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        lock = "node_engines_fixture/package-lock.json"
        self.assertEqual(result.stdout.splitlines(), [
            f"{lock}: node_modules/unreadable: node '>=18 && <21', a range not read here",
            f"{lock}: node_modules/wants-new-npm: npm '>=10' leaves out 9.2.0",
            f"{lock}: node_modules/wants-twenty: node '>=20' leaves out 18.18.0",
            "3 package(s) would make npm warn (EBADENGINE)",
        ])


if __name__ == "__main__":
    unittest.main()
