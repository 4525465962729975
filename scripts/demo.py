#!/usr/bin/env python3
"""The demo: the stand-in host loads the real DLL under Wine and drives it through its exports.

It prints a job of three labels, then serves the printer's web requests through the DLL; curl
asks it two ZARP requests, as the printer's web clients do, and the demo shows both exchanges.
"""

import argparse
import shlex
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from testrun import ROOT, ensure_prefix, stop_wineserver, wine_environment  # noqa: E402
import webcheck  # noqa: E402


def ask(arguments, expected):
    """Runs curl, shows the command and the whole response; true when the body is expected."""
    print(f"\n== curl {' '.join(shlex.quote(a) for a in arguments)}", flush=True)
    status, response = webcheck.curl("--include", *arguments)
    # The zero byte that ends a text body is shown as \0.
    shown = response.decode("latin-1").replace("\r\n", "\n").replace("\0", "\\0")
    print(shown if shown.endswith("\n") else shown + "\n", end="", flush=True)
    return status == 0 and response.endswith(b"\r\n\r\n" + expected)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arch", default="win64", choices=("win64", "win32"))
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    host = Path(args.build_dir).resolve() / "bin" / "tarnvik_host.exe"
    env = wine_environment(args.arch, ROOT / "build" / "wine" / args.arch)
    ensure_prefix(env)
    answered = False
    try:
        server = webcheck.HostServer(env, host, ("print", "serve"), echo=True)
        if server.wait_until_serving():
            got = ask([server.url("/zarp", printer=server.printer, zarp=webcheck.ENCODE_REQUEST)],
                      b"aGVsbG8=\0")
            posted = ask([server.url("/zarp"), "--data-urlencode", f"printer={server.printer}",
                          "--data-urlencode", f"zarp={webcheck.DECODE_REQUEST}"], b"hello\0")
            answered = got and posted
            print(f"\ndemo: curl got {'the right answers' if answered else 'something else'}",
                  flush=True)
        status = server.close()
    finally:
        stop_wineserver(env)
    return status if status != 0 else (0 if answered else 1)


if __name__ == "__main__":
    sys.exit(main())
