#!/usr/bin/env python3
"""Real curl against the stand-in host's web server under Wine.

The host (tarnvik_host.exe serve) serves a printer of its own through the DLL's web-server calls
on a loopback port that it names; curl, a Linux program, asks it for "/tickcount", "/info" and
"/zarp" (GET and form POST), and the answers are checked byte for byte. The first "/zarp" finds
the printer's port closed, so the spooler opens it through the DLL. The examples of the ZARP and
settings references in docs/ run the same way, in the order in which they stand. Standing alone,
the script runs the checks in a prefix of its own and prints one line per check.
"""

import argparse
import re
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

SERVING_RE = re.compile(r'^host: web server on 127\.0\.0\.1:(\d+) for the printer "(.*)"$')
# How long the host may take to set up its printer and start serving, and curl for one answer:
# limits for a host or a server that hangs, not waits for something to happen.
START_LIMIT_S = 300
CURL_LIMIT_S = 120

DOCS = Path(__file__).resolve().parent.parent / "docs"
DOCUMENTED = ("zarp.md", "settings.md")
# An example is a block of ZARP text followed by the block of its answer.
EXAMPLE_RE = re.compile(r"^```zarp\n(.*?)\n```\n```answer\n(.*?)```$", re.S | re.M)

ENCODE_REQUEST = "<encode out='base64'>hello</encode>"
DECODE_REQUEST = "<encode in='base64'>aGVsbG8=</encode>"

INFO_LABELS = [
    "Name: \t\t\t", "Share Name: \t\t", "Monitor: \t\t", "Driver Name: \t\t",
    "Driver Directory: \t", "Driver File: \t\t", "Port: \t\t\t", "Manufacturer: \t\t",
    "Environment: \t\t", "Hardware ID: \t\t", "Help File: \t\t", "Location: \t\t", "OEM: \t\t\t",
    "Print Processor: \t", "Provider: \t\t", "Server Name: \t\t",
]


class HostServer:
    """The stand-in host serving under Wine until it is closed; its output is kept."""

    def __init__(self, env, host, verbs=("serve",), echo=False):
        self.lines = []
        self._echo = echo
        self.port = None
        self.printer = None
        self._ready = threading.Event()
        self.process = subprocess.Popen([env["WINELOADER"], str(host), *verbs], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            self.lines.append(line)
            if self._echo:
                print(line, flush=True)
            if match := SERVING_RE.match(line):
                self.port, self.printer = int(match.group(1)), match.group(2)
                self._ready.set()
        self._ready.set()  # the host ended without serving

    def wait_until_serving(self):
        self._ready.wait(START_LIMIT_S)
        return self.port is not None

    def url(self, path, **query):
        text = f"http://127.0.0.1:{self.port}{path}"
        return text + ("?" + urllib.parse.urlencode(query) if query else "")

    def close(self):
        """Closes the host's input, which ends its serving; returns its exit status."""
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            status = self.process.wait(START_LIMIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self._reader.join()
        return status


def curl(*arguments):
    """curl's exit status and the bytes it wrote."""
    result = subprocess.run(["curl", "--silent", "--show-error", "--max-time", str(CURL_LIMIT_S),
                             *arguments], capture_output=True, check=False)
    return result.returncode, result.stdout + result.stderr


def expect_body(arguments, expected):
    status, output = curl(*arguments)
    if status != 0 or output != expected:
        return False, f"curl {' '.join(arguments)}: status {status}, got {output!r}, " \
                      f"expected {expected!r}"
    return True, ""


def check_tickcount(server):
    status, output = curl(server.url("/tickcount"))
    ok = status == 0 and re.fullmatch(rb"[1-9][0-9]*", output) is not None
    return ok, "" if ok else f"status {status}, got {output!r}"


def check_info(server):
    status, output = curl(server.url("/info", printer=server.printer))
    text = output.decode("latin-1")
    lines = text.split("\r\n")
    ok = status == 0 and text.endswith("\r\n") and len(lines) == len(INFO_LABELS) + 1 and \
        all(line.startswith(label) for line, label in zip(lines, INFO_LABELS)) and \
        lines[0] == INFO_LABELS[0] + server.printer
    return ok, "" if ok else f"status {status}, got {output!r}"


def check_zarp_get(server):
    # A text answer ends in one zero byte, which clients rely on.
    return expect_body([server.url("/zarp", printer=server.printer, zarp=ENCODE_REQUEST)],
                       b"aGVsbG8=\0")


def check_zarp_form(server):
    return expect_body([server.url("/zarp"), "--data-urlencode", f"printer={server.printer}",
                        "--data-urlencode", f"zarp={DECODE_REQUEST}"], b"hello\0")


def check_bad_request(server):
    status, output = curl("--output", "/dev/null", "--write-out", "%{http_code}",
                          server.url("/zarp", printer=server.printer))
    ok = status == 0 and output == b"400"
    return ok, "" if ok else f"status {status}, got {output!r}"


def check_keep_alive(server):
    # A response with a length keeps the connection for the next request; one without, such as
    # the 400 without a body, ends it.
    discard = ["--output", "/dev/null"] * 4
    status, output = curl(*discard, "--write-out", "%{num_connects}\n",
                          server.url("/tickcount"), server.url("/tickcount"),
                          server.url("/zarp"), server.url("/tickcount"))
    ok = status == 0 and output.split() == [b"1", b"0", b"0", b"1"]
    return ok, "" if ok else f"status {status}, new connections per request {output!r}"


def documented_examples():
    """(file, request, answer) for each example of the references, in order."""
    for name in DOCUMENTED:
        path = DOCS / name
        if path.exists():
            for match in EXAMPLE_RE.finditer(path.read_text(encoding="utf-8")):
                yield name, match.group(1), match.group(2)


def check_documented_examples(server):
    # The references show answers with plain line feeds and without the zero byte that ends a
    # text body.
    examples = list(documented_examples())
    for name, request, answer in examples:
        status, output = curl(server.url("/zarp", printer=server.printer, zarp=request))
        got = output.removesuffix(b"\0").decode("utf-8", "replace").replace("\r\n", "\n")
        if status != 0 or got.rstrip("\n") != answer.rstrip("\n"):
            return False, f"{name}: {request!r} answered {output!r} (status {status}), " \
                          f"expected {answer!r}"
    return bool(examples), "" if examples else "no examples found in docs/"


CHECKS = [
    ("ZarpGetOpensThePortThroughTheSpooler", check_zarp_get),
    ("ZarpFormPost", check_zarp_form),
    ("ZarpWithoutText", check_bad_request),
    ("Info", check_info),
    ("Tickcount", check_tickcount),
    ("ConnectionKeptOrClosedAsTheResponseSays", check_keep_alive),
    ("DocumentedExamples", check_documented_examples),
]


def run_checks(server):
    """(name, ok, why, milliseconds) for each check, in order; all fail when the host does not
    serve."""
    if not server.wait_until_serving():
        why = "the host did not start serving: " + " | ".join(server.lines[-5:])
        return [(name, False, why, 0) for name, _ in CHECKS]
    results = []
    for name, check in CHECKS:
        started = time.monotonic()
        ok, why = check(server)
        results.append((name, ok, why, int((time.monotonic() - started) * 1000)))
    return results


def main():
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    from testrun import ROOT, ensure_prefix, stop_wineserver, wine_environment  # noqa: E402

    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arch", default="win64", choices=("win64", "win32"))
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    env = wine_environment(args.arch, ROOT / "build" / "wine" / args.arch)
    ensure_prefix(env)
    host = Path(args.build_dir).resolve() / "bin" / "tarnvik_host.exe"
    started = time.monotonic()
    try:
        server = HostServer(env, host)
        results = run_checks(server)
        status = server.close()
    finally:
        stop_wineserver(env)
    for name, ok, why, _ in results:
        print(f"{'ok' if ok else 'FAILED'}: {name}" + (f" ({why})" if why else ""))
    print(f"host exit status {status}, {time.monotonic() - started:.0f} s")
    return 0 if status == 0 and all(result[1] for result in results) else 1


if __name__ == "__main__":
    sys.exit(main())
