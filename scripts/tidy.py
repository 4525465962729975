#!/usr/bin/env python3
"""Runs clang-tidy over the given sources, in parallel, with the compile commands of a build.

The compile commands name MinGW's g++; clang finds MinGW's headers by itself but not the C++
library of the posix-thread compiler, whose folder has a suffix, so that is added here.
"""

import argparse
import concurrent.futures
import glob
import os
import subprocess
import sys


def gcc_includes(triple):
    roots = sorted(glob.glob(f"/usr/lib/gcc/{triple}/*-posix/include/c++"))
    if not roots:
        raise SystemExit(f"tidy: the C++ library of {triple}-g++-posix is missing")
    root = roots[-1]
    return [f"--extra-arg=-isystem{path}" for path in (root, f"{root}/{triple}", f"{root}/backward")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    extra = gcc_includes("x86_64-w64-mingw32")

    def tidy(source):
        result = subprocess.run(["clang-tidy", "-p", args.build_dir, "--quiet", *extra, source],
                                capture_output=True, text=True, check=False)
        return source, result.returncode, result.stdout

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        for source, code, output in pool.map(tidy, args.sources):
            if code != 0:
                failed += 1
                sys.stdout.write(output)
    print(f"tidy: {len(args.sources)} files, {failed} with problems")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
