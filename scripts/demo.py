#!/usr/bin/env python3
"""The demo: the stand-in host loads the real DLL under Wine and drives it through its exports."""

import argparse
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from testrun import ROOT, ensure_prefix, stop_wineserver, wine_environment  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arch", default="win64", choices=("win64", "win32"))
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    host = Path(args.build_dir).resolve() / "bin" / "tarnvik_host.exe"
    env = wine_environment(args.arch, ROOT / "build" / "wine" / args.arch)
    ensure_prefix(env)
    try:
        result = subprocess.run([env["WINELOADER"], str(host)], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, check=False, timeout=300)
    finally:
        stop_wineserver(env)
    sys.stdout.write(result.stdout.decode(errors="replace").replace("\r\n", "\n"))
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
