#!/usr/bin/env python3
"""Runs the GoogleTest suite under Wine, locally or inside a small virtual machine.

local  runs tarnvik_tests.exe in a Wine prefix of its own. A watchdog ends a run whose current
       test says nothing for --timeout seconds; the test counts as failed and the run resumes
       after it, as it does after a test that took the whole process down. No test is retried.
       Then curl asks the stand-in host's web server for answers (webcheck.py); each check
       counts as a test of the suite "WebServerCurl".
vm     boots a kernel with a busybox initramfs under qemu, mounts this machine's root read-only
       and runs `local` inside it. This is how the 32-bit build runs where the kernel refuses
       32-bit programs. A guest that goes silent before the first test starts is booted once
       more; one that goes silent later, or never reports its exit status, fails with its log.

Both modes end with the line "N passed, N failed" and exit non-zero unless every test passed.
"""

import argparse
import fnmatch
import gzip
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

LOADERS = {
    "win64": ("/usr/lib/wine/wine64", "/usr/lib/wine/wineserver64"),
    "win32": ("/usr/lib/wine/wine", "/usr/lib/wine/wineserver32"),
}

RUN_RE = re.compile(r"^\[ RUN      \] (\S+)")
# A failed test of a parameterised or typed suite carries ", where GetParam() = ..." after its name.
DONE_RE = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)(?:, where .*)? \(\d+ ms\)$")
# The last line of a run that the test program finished itself.
FINISHED_RE = re.compile(r"^\[==========\] \d+ tests? from \d+ test (?:suites?|cases?) ran\.")
SUMMARY_RE = re.compile(r"^(\d+) passed, (\d+) failed$")
GUEST_EXIT = "TARNVIK-GUEST-EXIT"

# Loaded in this order by the guest's init; later ones need the earlier ones.
GUEST_MODULES = [
    "virtio_ring", "virtio", "virtio_pci_modern_dev", "virtio_pci_legacy_dev", "virtio_pci",
    "netfs", "fscache", "9pnet", "9pnet_virtio", "9p",
]


def stage(text):
    print(f"testrun: {text}", flush=True)


# ---------------------------------------------------------------------------------------------
# local


def wine_environment(arch, prefix):
    loader, server = LOADERS[arch]
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": str(prefix),
        "WINELOADER": loader,
        "WINESERVER": server,
        "WINEDEBUG": "-all",
        # winedbg off so that a crash ends the process; no Mono or Gecko installers; no menu
        # entries written into the user's home; the stand-in spooler beside the program in place
        # of Wine's own.
        "WINEDLLOVERRIDES":
            "winedbg.exe=d;winemenubuilder.exe=d;mscoree=d;mshtml=d;winspool.drv=n,b",
    })
    if arch == "win32":
        env["WINEARCH"] = "win32"
    env.pop("DISPLAY", None)
    return env


def stop_wineserver(env):
    """Ends the Wine processes of our own prefix, and its server."""
    subprocess.run([env["WINESERVER"], "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    subprocess.run([env["WINESERVER"], "-w"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def ensure_prefix(env):
    prefix = Path(env["WINEPREFIX"])
    if (prefix / "system.reg").exists():
        return
    stage(f"creating Wine prefix {prefix}")
    prefix.parent.mkdir(parents=True, exist_ok=True)
    started = time.monotonic()
    result = subprocess.run([env["WINELOADER"], "wineboot", "-i"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    subprocess.run([env["WINESERVER"], "-w"], env=env, check=False)
    if result.returncode != 0 or not (prefix / "system.reg").exists():
        sys.stdout.write(result.stdout.decode(errors="replace"))
        raise SystemExit(f"testrun: could not create the Wine prefix {prefix}")
    stage(f"prefix ready in {time.monotonic() - started:.0f} s")


class Tally:
    def __init__(self):
        self.finished = []       # every test that ended, in order, passed or not
        self.failed = []
        self.passed = 0

    def record(self, name, ok, why=None):
        self.finished.append(name)
        if ok:
            self.passed += 1
        else:
            self.failed.append((name, why))

    def program_failed(self, why):
        """A fault of the test program outside any test; there is no test to skip after it."""
        print(f"[  FAILED  ] (test program) ({why})", flush=True)
        self.failed.append(("(test program)", why))


def run_program(arch, program, arguments=(), timeout=300, stderr=subprocess.STDOUT):
    """Runs a program of the build in our own prefix, with the server ended afterwards; gives
    its exit code and its standard output (with its errors unless they go elsewhere)."""
    env = wine_environment(arch, ROOT / "build" / "wine" / arch)
    ensure_prefix(env)
    try:
        result = subprocess.run([env["WINELOADER"], str(program), *arguments], env=env,
                                stdout=subprocess.PIPE, stderr=stderr, check=False,
                                timeout=timeout)
    finally:
        stop_wineserver(env)
    return result.returncode, result.stdout.decode(errors="replace").replace("\r\n", "\n")


def run_once(command, env, timeout, tally):
    """Runs the test program until it ends or hangs; returns True when a test took it down and
    the run goes on after that test. A fault outside any test ends the run: starting again
    would only meet it once more."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    state = {"current": None, "last": time.monotonic(), "hung": False, "finished": False}
    lock = threading.Lock()

    def watchdog():
        # Silence counts inside a test and outside one alike: a program that hangs before its
        # first test or on its way out would otherwise hold the run for ever.
        while process.poll() is None:
            time.sleep(0.5)
            with lock:
                if time.monotonic() - state["last"] > timeout:
                    state["hung"] = True
                    break
        if state["hung"]:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            stop_wineserver(env)

    guard = threading.Thread(target=watchdog, daemon=True)
    guard.start()
    failed_before = len(tally.failed)
    for raw in process.stdout:
        line = raw.decode(errors="replace").rstrip("\r\n")
        print(line, flush=True)
        with lock:
            state["last"] = time.monotonic()
            if match := RUN_RE.match(line):
                state["current"] = match.group(1)
            elif match := DONE_RE.match(line):
                if match.group(1) != "SKIPPED":
                    tally.record(match.group(2), match.group(1) == "OK")
                state["current"] = None
            elif FINISHED_RE.match(line):
                state["finished"] = True
    process.wait()
    guard.join()
    why = f"hung for {timeout} s" if state["hung"] else \
        f"ended the process (exit code {process.returncode:#x})"
    if state["current"] is not None:
        print(f"[  FAILED  ] {state['current']} ({why})", flush=True)
        tally.record(state["current"], False, why)
        return True
    if not state["finished"]:
        tally.program_failed(f"{why} outside any test")
    elif process.returncode != 0 and len(tally.failed) == failed_before:
        tally.program_failed(f"{why} after its last test")
    return False


def matches_filter(name, gtest_filter):
    """Whether a GoogleTest filter ("A.*:B.*-C.d") selects the test name."""
    if not gtest_filter:
        return True
    positive, _, negative = gtest_filter.partition("-")
    def any_of(patterns):
        return any(fnmatch.fnmatchcase(name, p) for p in patterns.split(":") if p)
    return (not positive or any_of(positive)) and not any_of(negative)


def run_web_checks(env, build, gtest_filter, tally):
    """The curl checks against the stand-in host, as tests of their own."""
    import webcheck
    names = [f"WebServerCurl.{name}" for name, _ in webcheck.CHECKS]
    if not any(matches_filter(name, gtest_filter) for name in names):
        return
    stage("asking the stand-in host's web server with curl")
    server = webcheck.HostServer(env, build / "bin" / "tarnvik_host.exe")
    started = time.monotonic()
    results = webcheck.run_checks(server)
    status = server.close()
    for (_, ok, why, milliseconds), full in zip(results, names):
        if not matches_filter(full, gtest_filter):
            continue
        print(f"[ RUN      ] {full}", flush=True)
        if not ok:
            print(f"webcheck: {why}", flush=True)
        print(f"[ {'      OK' if ok else ' FAILED '} ] {full} ({milliseconds} ms)", flush=True)
        tally.record(full, ok, None if ok else why)
    if status != 0:
        print("\n".join(server.lines), flush=True)
        tally.program_failed(f"the stand-in host ended with status {status:#x}")
    stage(f"web checks done in {time.monotonic() - started:.0f} s")


def run_local(args):
    build = Path(args.build_dir).resolve()
    exe = build / "bin" / "tarnvik_tests.exe"
    if not exe.exists():
        raise SystemExit(f"testrun: {exe} is missing; build first")
    prefix = Path(args.prefix).resolve() if args.prefix else ROOT / "build" / "wine" / args.arch
    env = wine_environment(args.arch, prefix)
    ensure_prefix(env)

    tally = Tally()
    skip_file = Path(tempfile.mkdtemp(prefix="tarnvik-skip-")) / "skip.txt"
    env["TARNVIK_TEST_SKIP"] = str(skip_file)
    command = [env["WINELOADER"], str(exe), "--gtest_color=no"]
    if args.filter:
        command.append(f"--gtest_filter={args.filter}")
    stage(f"running {exe.relative_to(ROOT) if exe.is_relative_to(ROOT) else exe} ({args.arch})")
    try:
        while True:
            skip_file.write_text("".join(f"{name}\n" for name in tally.finished))
            if not run_once(command, env, args.timeout, tally):
                break
            stage("resuming after the test that did not finish")
        stop_wineserver(env)
        run_web_checks(env, build, args.filter, tally)
    finally:
        stop_wineserver(env)
        shutil.rmtree(skip_file.parent, ignore_errors=True)

    for name, why in tally.failed:
        print(f"FAILED: {name}" + (f" ({why})" if why else ""))
    if tally.passed == 0 and not tally.failed:
        tally.program_failed("no test ran")
    print(f"{tally.passed} passed, {len(tally.failed)} failed", flush=True)
    return 0 if not tally.failed else 1


# ---------------------------------------------------------------------------------------------
# vm

INIT_SCRIPT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for m in {modules}; do insmod /modules/$m.ko || echo "init: insmod $m failed"; done
mkdir -p /host
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=524288 host /host; then
    echo "{exit} 125"; poweroff -f
fi
mount -t proc proc /host/proc
mount -t devtmpfs dev /host/dev
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs shm /host/dev/shm
mount -t sysfs sys /host/sys
mount -t tmpfs tmp /host/tmp
mount -t tmpfs run /host/run
ip link set lo up 2>/dev/null || ifconfig lo 127.0.0.1 up
job=$(sed -n 's/.*tarnvik.job=\([^ ]*\).*/\1/p' /proc/cmdline)
chroot /host /bin/sh "$job"
echo "{exit} $?"
sync
poweroff -f
"""

JOB_SCRIPT = """#!/bin/sh
export HOME=/tmp PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
cd {root}
exec /usr/bin/python3 {runner} local --arch {arch} --build-dir {build} --prefix /tmp/wine-{arch} --timeout {timeout} --filter {filter}
"""


def kernel_package():
    """The kernel package that linux-image-amd64 depends on; refreshes stale package lists once."""
    for attempt in (1, 2):
        output = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                                capture_output=True, text=True, check=False).stdout
        for line in output.splitlines():
            line = line.strip()
            if line.startswith("Depends:") and "linux-image-" in line:
                return line.split()[-1]
        if attempt == 1:
            stage("the package lists do not know linux-image-amd64; running apt-get update")
            sudo = [] if os.geteuid() == 0 else ["sudo"]
            subprocess.run([*sudo, "apt-get", "update", "-q"], stdout=subprocess.DEVNULL,
                           check=False)
    raise SystemExit("testrun: cannot tell which kernel package linux-image-amd64 depends on")


def prepare_vm_assets(vm_dir):
    """Downloads and unpacks the kernel once, and builds the initramfs beside it."""
    vm_dir.mkdir(parents=True, exist_ok=True)
    kernel = vm_dir / "vmlinuz"
    initrd = vm_dir / "initramfs.cpio.gz"
    if kernel.exists() and initrd.exists():
        return kernel, initrd
    package = kernel_package()
    stage(f"downloading {package} (unpacked, not installed)")
    download = vm_dir / "download"
    shutil.rmtree(download, ignore_errors=True)
    download.mkdir()
    fetched = subprocess.run(["apt-get", "download", package], cwd=download,
                             capture_output=True, text=True, check=False)
    if fetched.returncode != 0:
        sys.stdout.write(fetched.stdout + fetched.stderr)
        raise SystemExit(f"testrun: could not download {package}")
    unpacked = download / "root"
    deb = next(download.glob("*.deb"))
    subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
    shutil.copy(next((unpacked / "boot").glob("vmlinuz-*")), kernel)

    stage("building the initramfs")
    tree = download / "initramfs"
    for sub in ("bin", "proc", "dev", "sys", "modules"):
        (tree / sub).mkdir(parents=True, exist_ok=True)
    shutil.copy("/bin/busybox", tree / "bin" / "busybox")
    for name in GUEST_MODULES:
        found = [p for p in (unpacked / "lib" / "modules").rglob("*.ko*")
                 if p.name.split(".ko")[0].replace("-", "_") == name]
        if not found:
            raise SystemExit(f"testrun: kernel module {name} not found in {package}")
        data = found[0].read_bytes()
        if found[0].name.endswith(".xz"):
            import lzma
            data = lzma.decompress(data)
        elif found[0].name.endswith(".zst"):
            data = subprocess.run(["zstd", "-dc", str(found[0])], capture_output=True,
                                  check=True).stdout
        (tree / "modules" / f"{name}.ko").write_bytes(data)
    init = tree / "init"
    init.write_text(INIT_SCRIPT.replace("{modules}", " ".join(GUEST_MODULES))
                    .replace("{exit}", GUEST_EXIT))
    init.chmod(0o755)
    files = subprocess.run(["find", "."], cwd=tree, capture_output=True, check=True).stdout
    archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=tree, input=files,
                             capture_output=True, check=True).stdout
    initrd.write_bytes(gzip.compress(archive))
    shutil.rmtree(download)
    return kernel, initrd


def boot(kernel, initrd, job, log_path, silence, boot_silence):
    """Boots the guest once. Returns (exit status or None, summary, whether a test started)."""
    command = [
        "qemu-system-x86_64", "-accel", "tcg,thread=multi", "-cpu", "Nehalem", "-smp", "4",
        "-m", "4096", "-nographic", "-no-reboot", "-nic", "none",
        "-virtfs", "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap",
        "-kernel", str(kernel), "-initrd", str(initrd),
        "-append", f"console=ttyS0 quiet panic=-1 tarnvik.job={job}",
    ]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        return watch_guest(process, log_path, silence, boot_silence)
    finally:
        # qemu sits in a session of its own, so an interrupt of ours does not reach it.
        if process.poll() is None:
            process.kill()
            process.wait()


def watch_guest(process, log_path, silence, boot_silence):
    state = {"last": time.monotonic(), "silent": False, "started": False}

    def watchdog():
        while process.poll() is None:
            time.sleep(1)
            limit = silence if state["started"] else boot_silence
            if time.monotonic() - state["last"] > limit:
                state["silent"] = True
                process.kill()

    guard = threading.Thread(target=watchdog, daemon=True)
    guard.start()
    exit_status, summary, started = None, None, False
    with open(log_path, "a", encoding="utf-8") as log:
        for raw in process.stdout:
            state["last"] = time.monotonic()
            line = raw.decode(errors="replace").rstrip("\r\n")
            log.write(line + "\n")
            if line.startswith(GUEST_EXIT):
                exit_status = int(line.split()[1])
                continue
            if RUN_RE.match(line):
                started = state["started"] = True
            if SUMMARY_RE.match(line):
                summary = line
            print(line, flush=True)
    process.wait()
    guard.join()
    if state["silent"]:
        print("testrun: the guest went silent", flush=True)
    return exit_status, summary, started


def run_vm(args):
    build = Path(args.build_dir).resolve()
    if not (build / "bin" / "tarnvik_tests.exe").exists():
        raise SystemExit(f"testrun: {build}/bin/tarnvik_tests.exe is missing; build first")
    vm_dir = ROOT / "build" / "vm"
    kernel, initrd = prepare_vm_assets(vm_dir)
    job = vm_dir / f"job-{args.arch}.sh"
    quoted = {name: shlex.quote(str(value)) for name, value in (
        ("root", ROOT), ("runner", Path(__file__).resolve()), ("arch", args.arch),
        ("build", build), ("timeout", args.timeout), ("filter", args.filter))}
    job.write_text(JOB_SCRIPT.format(**quoted))
    log_path = vm_dir / f"console-{args.arch}.log"
    # The guest's own watchdog ends a hung test after --timeout; the guest counts as silent
    # only well after that, so that the run inside it can resume.
    silence = args.silence or args.timeout + 300
    log_path.write_text("")  # both boots, if there are two, go into the one log
    for attempt in (1, 2):
        stage(f"booting the virtual machine ({args.arch}, attempt {attempt})")
        exit_status, summary, started = boot(kernel, initrd, job, log_path, silence,
                                               args.boot_silence)
        if exit_status is not None or started:
            break
        if attempt == 1:
            stage("the guest hung before any test started; booting once more")
    if exit_status is None:
        stage(f"the guest never reported its exit status; console log: {log_path}")
        if not summary:
            print("0 passed, 1 failed", flush=True)
        return 1
    if summary is None:
        stage(f"the guest ended without a summary (status {exit_status}); console log: {log_path}")
        print("0 passed, 1 failed", flush=True)
        return 1
    return exit_status


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=("local", "vm"))
    parser.add_argument("--arch", choices=tuple(LOADERS), required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--filter", default="")
    parser.add_argument("--prefix", default="", help="Wine prefix (default build/wine/ARCH)")
    parser.add_argument("--timeout", type=int, default=120,
                        help="seconds a single test may stay silent before it counts as hung")
    parser.add_argument("--silence", type=int, default=0,
                        help="seconds the guest may stay silent once a test has started "
                             "(default: the test time-out and five minutes more)")
    parser.add_argument("--boot-silence", type=int, default=300,
                        help="seconds the guest may stay silent before the first test starts")
    args = parser.parse_args()
    # Ended from outside (a CI time-out, say), it still stops Wine and qemu on its way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    return run_local(args) if args.mode == "local" else run_vm(args)


if __name__ == "__main__":
    sys.exit(main())
