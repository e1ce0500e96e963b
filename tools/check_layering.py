#!/usr/bin/env python3
"""Reports every #include that reaches a later module or layer.

The modules, their order and how their headers are named live in
tools/layering.json. A file belongs to the module whose folder holds it; a
quoted include is resolved through the modules' include prefixes (an include
that names no module's header is the file's own folder, the system or a
third-party library, and is not checked). Exit status 1 when anything is
reported.

    check_layering.py [--root DIR] [--rules FILE]
    check_layering.py --self-test
"""
import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp)$")
SKIP_DIRS = {"build", ".git"}


class Rules:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.rank = {}
        self.allowed = {}
        self.dirs = []  # (folder, module), longest first
        self.prefixes = []  # (prefix, module), longest first
        for rank, entry in enumerate(data["order"]):
            self.rank[entry["module"]] = rank
            self._add(entry)
        self.tests_anywhere = {}
        for entry in data["tests_anywhere"]:
            self.tests_anywhere[entry["module"]] = set(entry.get("may_include", []))
            self._add(entry)
        self.dirs.sort(key=lambda d: -len(d[0]))
        self.prefixes.sort(key=lambda p: -len(p[0]))
        self.test_files = [re.compile(p) for p in data["test_files"]]

    def _add(self, entry):
        for folder in entry["dirs"]:
            self.dirs.append((folder.rstrip("/") + "/", entry["module"]))
        for prefix in entry["prefixes"]:
            self.prefixes.append((prefix, entry["module"]))

    def module_of_file(self, relpath):
        for folder, module in self.dirs:
            if relpath.startswith(folder):
                return module
        return None

    def module_of_include(self, name):
        for prefix, module in self.prefixes:
            if name.startswith(prefix):
                return module
        return None

    def is_test(self, relpath):
        base = os.path.basename(relpath)
        return any(p.search(base) for p in self.test_files)

    def refusal(self, relpath, module, target):
        """Why `module` may not include `target`; None when it may."""
        if target == module:
            return None
        if target in self.tests_anywhere:
            if self.is_test(relpath) or module in self.tests_anywhere:
                return None
            return "%s is for tests only" % target
        if module in self.tests_anywhere:
            if target in self.tests_anywhere[module]:
                return None
            return "%s may include only %s" % (module, ", ".join(sorted(self.tests_anywhere[module])) or "itself")
        if self.rank[target] > self.rank[module]:
            return "%s comes after %s" % (target, module)
        return None


def check(root, rules):
    problems = []
    for folder, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIP_DIRS)
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            path = os.path.join(folder, name)
            relpath = os.path.relpath(path, root).replace(os.sep, "/")
            module = rules.module_of_file(relpath)
            if module is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = rules.module_of_include(match.group(1))
                    if target is None:
                        continue
                    why = rules.refusal(relpath, module, target)
                    if why:
                        problems.append('%s:%d: includes "%s": %s' % (relpath, number, match.group(1), why))
    return problems


def self_test(rules_path):
    """The fixture tree holds one legal and one upward include of each kind."""
    fixture = os.path.join(HERE, "layering_fixture")
    expected = [
        'dbfkeep/store/blob_store.cpp:3: includes "tables/cursor.h": dbfkeep/tables comes after dbfkeep/store',
        'dbfkeep/tables/cursor_test.cpp:4: includes "driver/database.h": dbfkeep/driver comes after dbfkeep/tables',
        'platform/clock/clock.cpp:2: includes "win32/win32.h": platform/win32 comes after platform/clock',
        'platform/win32/files.cpp:3: includes "testkit/temp_dir.h": testing/kit is for tests only',
        'testing/kit/temp_dir.cpp:2: includes "win32/win32.h": testing/kit may include only platform/clock',
    ]
    found = check(fixture, Rules(rules_path))
    if found == expected:
        print("layering self-test: the %d planted includes are reported, the legal ones are not" % len(expected))
        return 0
    print("layering self-test failed\nexpected:\n  %s\nfound:\n  %s" % ("\n  ".join(expected), "\n  ".join(found)))
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(HERE))
    parser.add_argument("--rules", default=os.path.join(HERE, "layering.json"))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.rules)
    problems = check(args.root, Rules(args.rules))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
