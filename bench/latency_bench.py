#!/usr/bin/env python3
"""The latency benchmark's driver (bench/latency_bench.sh starts the servers and runs it):
the shell and curl do the same work on Apache through bench/latency_relay.py, one workload
at a time, the shell first; each time is printed beside curl's, their ratio beside its goal,
and the shell's requests by method, counted in Apache's access log.

Usage: latency_bench.py --servers-env FILE --shell PROGRAM [--strict]

Environment: DELAY_MS (one way, 25), RATE_MBIT (100), LIST_FILES (1000,10000), FILES (200),
FILE_KIB (10), BIG_MIB (200), FOLDER_OPS (50), QUICK=1 (100,1000 listed, 20 files, 10 MiB,
10 folder operations), STRICT=1 (as --strict: exit 1 when a goal is missed).
"""

import argparse
import collections
import filecmp
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
CONNECTION = "bench"
LOG_LINE = re.compile(r'^\S+ (\S+) "([^"]*)" (\d+) ')


def setting(name, default, quick):
    value = os.environ.get(name)
    if value:
        return value
    return quick if os.environ.get("QUICK", "0") not in ("", "0") else default


def read_env(path):
    values = {}
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    return values


def thousands(number):
    return f"{number:,}"


class AccessLog:
    """The requests Apache logged since a mark, counted by method."""

    def __init__(self, path):
        self.path = pathlib.Path(path)

    def mark(self):
        return self.path.stat().st_size

    def since(self, mark):
        # Apache logs a request once its answer is sent, before it reaches the client
        # through the relay; a moment more covers a busy machine.
        time.sleep(0.05)
        with self.path.open("rb") as log:
            log.seek(mark)
            lines = log.read().decode("utf-8", "replace").splitlines()
        methods = collections.Counter()
        failures = collections.Counter()
        for line in lines:
            match = LOG_LINE.match(line)
            if not match:
                continue
            method, _, status = match.groups()
            methods[method] += 1
            if int(status) >= 400:
                failures[f"{method} {status}"] += 1
        return methods, failures


class Shell:
    """The shell reading commands from a pipe; a command's time runs from the line sent to
    the answer of the "lpwd" sent after it, which names a folder no other output names."""

    def __init__(self, program, config, work):
        self.marker_dir = pathlib.Path(tempfile.mkdtemp(prefix="latency-marker.", dir=work))
        self.marker = str(self.marker_dir)
        self.stderr_path = pathlib.Path(work) / "shell-stderr.txt"
        self.stderr = self.stderr_path.open("w")
        env = dict(os.environ, LC_ALL="C.UTF-8")
        self.process = subprocess.Popen([program, "--config", str(config)], cwd=self.marker,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.stderr, text=True, bufsize=1, env=env)

    def run(self, command):
        """Runs one command; returns its time in seconds and its lines of output."""
        began = time.monotonic()
        self.process.stdin.write(command + "\nlpwd\n")
        self.process.stdin.flush()
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                self.stderr.flush()
                raise SystemExit(f"latency_bench: the shell stopped at: {command[:200]}\n"
                                 + self.stderr_path.read_text()[-2000:])
            if line.rstrip("\n") == self.marker:
                return time.monotonic() - began, lines
            lines.append(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.stderr.close()


class Curl:
    """curl with several transfers in one process, reusing its connection. The first
    transfer opens the connection and is not counted; the time is the sum of the others'
    own times, without the start of the process."""

    def __init__(self, base_url, work):
        self.base_url = base_url
        self.work = work

    def run(self, groups, cwd=None):
        """groups: the options and URLs of each --next group. Returns the seconds."""
        argv = ["curl", "-s", "-S", "-o", "/dev/null", "-I", "-w", "warm %{time_total}\n",
                self.base_url]
        for group in groups:
            argv += ["--next", "-s", "-S", "-w", "%{http_code} %{time_total}\n"] + group
        done = subprocess.run(argv, cwd=cwd or self.work, capture_output=True, text=True)
        lines = [line.split() for line in done.stdout.splitlines()]
        if done.returncode != 0 or len(lines) < 2 or lines[0][0] != "warm":
            raise SystemExit(f"latency_bench: curl failed ({done.returncode}): "
                             f"{done.stderr.strip()[:500]}")
        bad = sorted({code for code, _ in lines[1:] if not code.startswith("2")})
        if bad:
            raise SystemExit(f"latency_bench: curl got answers {bad}")
        return sum(float(seconds) for _, seconds in lines[1:])


def one(group, cwd=None):
    """A curl process of one group of options and URLs."""
    return [group], cwd


def describe_requests(methods, units, unit):
    total = sum(methods.values())
    parts = ", ".join(f"{method} {count / units:.2f}" for method, count in methods.most_common())
    if units == 1:
        parts = ", ".join(f"{method} {count}" for method, count in methods.most_common())
        return f"{total} request{'s' if total != 1 else ''} ({parts})"
    return f"{total / units:.2f} requests/{unit} ({parts})"


class Bench:
    def __init__(self, args):
        self.env = read_env(args.servers_env)
        self.strict = args.strict or os.environ.get("STRICT", "0") not in ("", "0")
        self.delay_ms = float(os.environ.get("DELAY_MS", "25"))
        self.rate_mbit = float(os.environ.get("RATE_MBIT", "100"))
        self.list_sizes = [int(n) for n in setting("LIST_FILES", "1000,10000", "100,1000").split(",")]
        self.files = int(setting("FILES", "200", "20"))
        self.file_kib = int(setting("FILE_KIB", "10", "10"))
        self.big_mib = int(setting("BIG_MIB", "200", "10"))
        self.folder_ops = int(setting("FOLDER_OPS", "50", "10"))
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="latency-bench."))
        self.local = self.work / "local"
        self.local.mkdir()
        self.dav_root = pathlib.Path(self.env["DAV_ROOT"])
        self.data = self.dav_root / "latency"
        self.log = AccessLog(pathlib.Path(self.env["STATE_DIR"]) / "logs" / "apache-access.log")
        self.rows = []
        self.missed = 0
        self.relay = None
        self.shell_program = args.shell

    # ---- set-up, on the disk Apache serves --------------------------------------------

    def names(self, prefix, count, suffix):
        width = len(str(count))
        return [f"{prefix}{i:0{width}d}{suffix}" for i in range(1, count + 1)]

    def write_random(self, path, size):
        with open(path, "wb") as out:
            left = size
            while left > 0:
                piece = min(left, 1 << 20)
                out.write(os.urandom(piece))
                left -= piece

    def set_up(self):
        print("Making the files ...", flush=True)
        self.data.mkdir()
        for count in self.list_sizes:
            folder = self.data / f"list-{count}"
            folder.mkdir()
            for name in self.names("file-", count, ".txt"):
                (folder / name).touch()
        (self.data / "get").mkdir()
        self.small_names = self.names("file-", self.files, ".bin")
        up = self.local / "up"
        up.mkdir()
        for name in self.small_names:
            self.write_random(up / name, self.file_kib * 1024)
            shutil.copyfile(up / name, self.data / "get" / name)
        self.write_random(self.local / "big.bin", self.big_mib << 20)
        shutil.copyfile(self.local / "big.bin", self.data / "big.bin")
        # Each side works in a folder of its own; the folder operations happen in a folder
        # that holds as many files as the uploads, so that a listing of it is not free.
        self.op_names = self.names("move-", self.folder_ops, ".txt")
        self.dir_names = self.names("d", self.folder_ops, "")
        for side in ("shell", "curl"):
            ops = self.data / side / "ops"
            ops.mkdir(parents=True)
            for name in self.names("other-", self.files, ".txt") + self.op_names:
                (ops / name).write_bytes(b"x" * 100)
        (self.local / "warm.txt").write_bytes(b"warm")
        if os.geteuid() == 0:
            subprocess.run(["chown", "-R", "www-data:www-data", str(self.data)], check=True)

    def start_relay(self):
        relay = [sys.executable, str(HERE / "latency_relay.py"),
                 "--target", f"{self.env['HOST']}:{self.env['HTTP_PORT']}",
                 "--delay-ms", str(self.delay_ms), "--rate-mbit", str(self.rate_mbit)]
        # The relay stands for the network, which a busy machine does not slow down: at
        # real-time priority its delays are kept to a fraction of a millisecond.
        self.realtime = subprocess.run(["chrt", "-f", "10", "true"],
                                       capture_output=True).returncode == 0
        if self.realtime:
            relay = ["chrt", "-f", "10"] + relay
        self.relay = subprocess.Popen(relay, stdout=subprocess.PIPE, text=True)
        line = self.relay.stdout.readline()
        if not line.startswith("listening on "):
            raise SystemExit("latency_bench: the relay did not start")
        self.relay_port = int(line.rsplit(":", 1)[1])
        self.base_url = f"http://127.0.0.1:{self.relay_port}/dav/"
        self.url = self.base_url + "latency/"

    def check_relay(self):
        """The time of one small request on an open connection: the link's round trip and
        what Apache, curl and the machine add."""
        done = subprocess.run(
            ["curl", "-s", "-o", "/dev/null", "-I", "-w", "%{time_total}\n", self.base_url,
             "--next", "-s", "-o", "/dev/null", "-I", "-w", "%{time_total}\n", self.base_url],
            capture_output=True, text=True, check=True)
        seconds = float(done.stdout.split()[1])
        print(f"relay           {self.delay_ms:g} ms each way, {self.rate_mbit:g} Mbit/s, "
              f"{'real-time' if self.realtime else 'normal (chrt refused; delays may run late)'}"
              f" priority; a small request on an open connection: {seconds * 1000:.1f} ms "
              f"(round trip {2 * self.delay_ms:g} ms)", flush=True)

    def start_shell(self):
        config = self.work / "config"
        config.mkdir()
        (config / "vodarezazuv.ini").write_text(
            f"[{CONNECTION}]\nserver=127.0.0.1:{self.relay_port}/dav/\nutf8urls=1\n")
        self.shell = Shell(self.shell_program, config, self.work)
        self.curl = Curl(self.base_url, self.work)
        # The connection is open and has uploaded once before anything is timed.
        self.shell.run(f"ls /{CONNECTION}/latency")
        self.shell.run(f"put {self.local / 'warm.txt'} /{CONNECTION}/latency/shell/warm.txt")

    # ---- measuring ----------------------------------------------------------------------

    def timed_shell(self, commands):
        mark = self.log.mark()
        seconds = 0.0
        for command in commands:
            seconds += self.shell.run(command)[0]
        methods, failures = self.log.since(mark)
        return seconds, methods, failures

    def timed_curl(self, runs):
        """runs: one list of groups per curl process."""
        mark = self.log.mark()
        seconds = sum(self.curl.run(groups, cwd) for groups, cwd in runs)
        methods, _ = self.log.since(mark)
        methods.pop("HEAD", None)
        return seconds, methods

    def report(self, work, shell_commands, curl_runs, goal, units, unit, requests_goal=None,
               note=""):
        shell_seconds, methods, failures = self.timed_shell(shell_commands)
        curl_seconds, curl_methods = self.timed_curl(curl_runs)
        ratio = shell_seconds / curl_seconds
        requests = describe_requests(methods, units, unit)
        per_unit = sum(methods.values()) / units
        met = ratio <= goal and (requests_goal is None or per_unit <= requests_goal)
        self.missed += 0 if met else 1
        line = (f"{work:<30} shell {shell_seconds:7.2f} s   curl {curl_seconds:7.2f} s   "
                f"ratio {ratio:.2f} (goal at most {goal:.2f}{'' if ratio <= goal else ', MISSED'})")
        print(line)
        goal_text = ""
        if requests_goal is not None:
            goal_text = (f" (goal at most {requests_goal:.1f} requests/{unit}"
                         f"{'' if per_unit <= requests_goal else ', MISSED'})")
        print(f"{'':<30} shell: {requests}{goal_text}; "
              f"curl: {describe_requests(curl_methods, units, unit)}")
        if note:
            print(f"{'':<30} {note}")
        if failures:
            print(f"{'':<30} shell's requests answered 400 and above: "
                  + ", ".join(f"{what} ×{count}" for what, count in failures.most_common()))
        sys.stdout.flush()
        self.rows.append((work, shell_seconds, curl_seconds, ratio, goal, requests,
                          requests_goal, unit))

    def same_files(self, left, right, names):
        match, mismatch, errors = filecmp.cmpfiles(left, right, names, shallow=False)
        if mismatch or errors:
            raise SystemExit(f"latency_bench: {len(mismatch) + len(errors)} files differ "
                             f"between {left} and {right}")

    def run(self):
        self.set_up()
        self.start_relay()
        self.check_relay()
        self.start_shell()
        remote = f"/{CONNECTION}/latency"
        print()

        for count in self.list_sizes:
            self.report(f"list {thousands(count)} files", [f"ls {remote}/list-{count}"],
                        [one(["-X", "PROPFIND", "-H", "Depth: 1", "-o", "/dev/null",
                              f"{self.url}list-{count}/"])], 1.05, 1, "listing")

        n = self.files
        get_curl = self.local / "get-curl"
        self.report(f"get {n} files of {self.file_kib} KiB",
                    [f"get -r {remote}/get {self.local / 'get-shell'}"],
                    [one(["--create-dirs", "--output-dir", str(get_curl), "--remote-name-all"]
                         + [f"{self.url}get/{name}" for name in self.small_names])],
                    1.05, n, "file", note="shell: get -r of the folder (one listing, then each file)")
        self.same_files(self.local / "up", self.local / "get-shell", self.small_names)
        self.same_files(self.local / "up", get_curl, self.small_names)

        upload = ["-H", "Expect:", "-o", "/dev/null",
                  "-T", "{" + ",".join(self.small_names) + "}", f"{self.url}curl/up/"]
        self.report(f"put {n} new files of {self.file_kib} KiB",
                    [f"put -r {self.local / 'up'} {remote}/shell/"],
                    [one(["-X", "MKCOL", "-o", "/dev/null", f"{self.url}curl/up/"]),
                     one(upload, self.local / "up")], 1.15, n, "file", requests_goal=1.1,
                    note="shell: put -r of a local folder; curl: MKCOL, then -T of every file")
        self.report(f"put over {n} existing files",
                    [f"put -r -f {self.local / 'up'} {remote}/shell/"],
                    [one(upload, self.local / "up")], 1.15, n, "file", requests_goal=1.1,
                    note="shell: put -r -f of the same folder again")
        for side in ("shell", "curl"):
            self.same_files(self.local / "up", self.data / side / "up", self.small_names)

        ops = self.folder_ops
        shell_ops = f"{remote}/shell/ops"
        curl_ops = f"{self.url}curl/ops/"
        first_dir = self.dir_names[0]
        mkdirs = [["-X", "MKCOL", "-o", "/dev/null", f"{curl_ops}{name}/"]
                  for name in self.dir_names]
        moves = [["-X", "MOVE", "-H", f"Destination: {curl_ops}{first_dir}/{name}",
                  "-o", "/dev/null", f"{curl_ops}{name}"] for name in self.op_names]
        deletes = [["-X", "DELETE", "-o", "/dev/null", f"{curl_ops}{first_dir}/{name}"]
                   for name in self.op_names]

        self.report(f"{ops} mkdir + {ops} mv + {ops} rm",
                    ["mkdir " + " ".join(f"{shell_ops}/{name}" for name in self.dir_names),
                     "mv " + " ".join(f"{shell_ops}/{name}" for name in self.op_names)
                     + f" {shell_ops}/{first_dir}",
                     "rm " + " ".join(f"{shell_ops}/{first_dir}/{name}" for name in self.op_names)],
                    [(mkdirs, None), (moves, None), (deletes, None)], 1.25, 3 * ops,
                    "operation",
                    note=f"shell: one command each for mkdir, mv and rm, of {ops} paths each, "
                         f"in a folder of {self.files + ops} entries; curl: one process each")
        for side in ("shell", "curl"):
            folder = self.data / side / "ops"
            if sorted(p.name for p in folder.iterdir() if p.is_dir()) != self.dir_names or \
                    any((folder / first_dir).iterdir()):
                raise SystemExit(f"latency_bench: the folder operations of {side} went wrong")

        big = f"{self.big_mib} MiB"
        self.report(f"{big} down", [f"get {remote}/big.bin {self.local / 'big-shell.bin'}"],
                    [one(["-o", str(self.local / "big-curl.bin"), f"{self.url}big.bin"])],
                    1.05, 1, "file")
        for side in ("shell", "curl"):
            copy = self.local / f"big-{side}.bin"
            if not filecmp.cmp(self.local / "big.bin", copy, shallow=False):
                raise SystemExit(f"latency_bench: the download of {side} differs")
            copy.unlink()
        self.report(f"{big} up", [f"put {self.local / 'big.bin'} {remote}/shell/big.bin"],
                    [one(["-H", "Expect:", "-o", "/dev/null", "-T", str(self.local / "big.bin"),
                          f"{self.url}curl/big.bin"])], 1.05, 1, "file")
        for side in ("shell", "curl"):
            if not filecmp.cmp(self.local / "big.bin", self.data / side / "big.bin",
                               shallow=False):
                raise SystemExit(f"latency_bench: the upload of {side} differs")

        self.shell.close()
        self.print_table()

    def print_table(self):
        print()
        print("| work | shell | curl | ratio | goal | requests (shell) |")
        print("|---|---|---|---|---|---|")
        for work, shell, curl, ratio, goal, requests, requests_goal, unit in self.rows:
            goal_text = f"≤ {goal:.2f}"
            if requests_goal is not None:
                goal_text += f", ≤ {requests_goal:.1f} requests/{unit}"
            print(f"| {work} | {shell:.2f} s | {curl:.2f} s | {ratio:.2f} | {goal_text} | "
                  f"{requests} |")
        print()
        print("every goal met" if self.missed == 0 else f"{self.missed} of {len(self.rows)} "
              f"workloads missed a goal")

    def close(self):
        shell = getattr(self, "shell", None)
        if shell is not None and shell.process.poll() is None:
            shell.process.kill()
            shell.process.wait()
        if self.relay is not None:
            self.relay.kill()
            self.relay.wait()
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.data, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--servers-env", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--strict", action="store_true",
                        help="exit with status 1 when a goal is missed")
    bench = Bench(parser.parse_args())
    try:
        bench.run()
    finally:
        bench.close()
    return 1 if bench.strict and bench.missed else 0


if __name__ == "__main__":
    sys.exit(main())
