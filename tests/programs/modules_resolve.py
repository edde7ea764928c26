#!/usr/bin/env python3
"""Checks that every symbol a module of the program leaves to the program is one the program
exports: otherwise the module fails to load the first time it is needed, long after the build.

    modules_resolve.py PROGRAM MODULE...
"""

import re
import subprocess
import sys

UNDEFINED = re.compile(r"undefined symbol: (\S+)")


def exported(program):
    listed = subprocess.run(["nm", "-D", "--defined-only", program], capture_output=True,
                            text=True, check=True)
    return {line.split()[-1] for line in listed.stdout.splitlines() if line.strip()}


def left_to_the_program(module):
    # The loader's own report, against the module's libraries alone.
    listed = subprocess.run(["ldd", "-r", module], capture_output=True, text=True)
    return {match.group(1) for match in UNDEFINED.finditer(listed.stdout + listed.stderr)}


def main():
    program, modules = sys.argv[1], sys.argv[2:]
    offered = exported(program)
    failed = False
    for module in modules:
        missing = sorted(left_to_the_program(module) - offered)
        for symbol in missing:
            print(f"{module}: {symbol} is not exported by {program}")
        failed = failed or bool(missing)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
