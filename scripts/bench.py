#!/usr/bin/env python3
"""The bench: the bench program loads the optimised 64-bit DLL under Wine and drives it through
its exports on loopback. Its figures are one "name value" line each on standard output; details
and missed limits go to the error stream."""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from testrun import run_program  # noqa: E402

# A run takes a minute or two; one that takes far longer has hung.
TIMEOUT_S = 900


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("groups", nargs="*",
                        help="only these groups of figures, e.g. throughput (for a profile)")
    args = parser.parse_args()
    bench = Path(args.build_dir).resolve() / "bin" / "tarnvik_bench.exe"
    status, output = run_program("win64", bench, args.groups, TIMEOUT_S, stderr=None)
    sys.stdout.write(output)
    return status


if __name__ == "__main__":
    sys.exit(main())
