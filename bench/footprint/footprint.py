#!/usr/bin/env python3
"""Start-up time and memory of the host beside the same interface in `chromium --app`.

Runs on the headless desktop (bench/footprint/run sets it up). Each run starts one program with a fresh
profile, polls screenshots of the virtual display (Xlib) until the picture stops changing, then leaves
the program idle and reads the memory of its whole process tree from /proc. Programs alternate.

Figures per run, all from the spawn:
  window visible   first screenshot that differs from the empty desktop
  first call       first bytes of the answer to the page's first /api/ call (seen by a relay)
  gate visible     first screenshot from which the screen no longer changes (the paint the user sees)
  PSS/USS/RSS      summed over the process tree, IDLE seconds after the gate was visible
  CPU              user + system seconds of the tree, spawn until the memory reading

The signed-in mode (home.py) starts each program as a returning, signed-in user and measures the time
to the first live price in the home quote list and the memory 30 s after it. `--mode` picks gate, home
or both (the default).
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import home  # noqa: E402
from proxy import ServiceRelay  # noqa: E402
from screen import RootWindow  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
HOST_PORT = 8443  # the service port the host is built with
SAMPLE_STRIDE = 61  # pixels between compared samples (a prime, so rows do not alias)
CHANGED_SHARE = 0.001  # a frame differs when more than this share of the samples does
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------- screen

_root = None


def root_window():
    global _root
    if _root is None:
        _root = RootWindow()
    return _root


def grab():
    """A strided sample of the root window's pixels, as a memoryview of 32-bit values."""
    return root_window().sample(SAMPLE_STRIDE)


def differing(a, b):
    return sum(1 for x, y in zip(a, b) if x != y)


def changed(a, b):
    return differing(a, b) > CHANGED_SHARE * len(a)


BLANK_SHARE = 0.95  # a window whose one colour covers more than this share of it shows nothing yet


def painted(frame, desktop):
    """True when what differs from the empty desktop (the window) is more than one plain colour."""
    counts = {}
    for x, y in zip(frame, desktop):
        if x != y:
            counts[x] = counts.get(x, 0) + 1
    total = sum(counts.values())
    return total > CHANGED_SHARE * len(frame) and max(counts.values()) < BLANK_SHARE * total


# ---------------------------------------------------------------- process trees

def children_map():
    result = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
            result.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return result


def tree(pid):
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        out.append(current)
        todo.extend(kids.get(current, []))
    return out


def tree_cpu(pid):
    return sum(cpu_seconds(p) for p in tree(pid) if os.path.exists(f"/proc/{p}/stat"))


def own_cpu_seconds(pid):
    """User + system seconds of the process itself (its exited children aside); 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    return sum(int(f) for f in fields[11:15]) / CLOCK_TICKS  # utime stime cutime cstime


def rollup(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as smaps:
        for line in smaps:
            parts = line.split()
            if len(parts) >= 3 and parts[2] == "kB":
                values[parts[0].rstrip(":")] = int(parts[1])
    return values


def comm(pid):
    with open(f"/proc/{pid}/comm") as name:
        return name.read().strip()


def mapping_kind(path, exe):
    if not path or path.startswith("[anon") or path == "[heap]":
        return "anonymous + heap"
    if path.startswith("[stack"):
        return "stacks"
    if path.startswith("/memfd:") or path.startswith("/dev/shm") or path.startswith("/SYSV"):
        return "shared memory (memfd/shm)"
    if path.startswith("/dev/dri") or "drm" in path:
        return "GPU device"
    if path.startswith("["):
        return "kernel ([vdso], [vvar])"
    if path == exe:
        return "own executable"
    if "/fonts/" in path:
        return "font files"
    if ".so" in os.path.basename(path):
        return "shared libraries"
    return "other files (ICU data, caches, …)"


def pss_by_mapping(pid):
    """PSS (kB) of one process by mapping kind and by mapped file."""
    kinds, files = {}, {}
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
    except OSError:
        exe = ""
    current, path = "anonymous + heap", ""
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                parts = line.split(None, 5)
                path = parts[5].strip() if len(parts) > 5 else ""
                current = mapping_kind(path, exe)
            elif first == "Pss:":
                kb = int(line.split()[1])
                kinds[current] = kinds.get(current, 0) + kb
                if path.startswith("/"):
                    name = os.path.basename(path)
                    files[name] = files.get(name, 0) + kb
    return kinds, files


def memory(pid):
    totals = {"pss": 0, "uss": 0, "rss": 0, "processes": 0, "by_process": {}, "by_kind": {}, "by_file": {},
              "cpu_by_process": {}}
    for member in tree(pid):
        try:
            values = rollup(member)
            name = comm(member)
            kinds, files = pss_by_mapping(member)
        except OSError:
            continue
        totals["processes"] += 1
        totals["pss"] += values.get("Pss", 0)
        totals["rss"] += values.get("Rss", 0)
        totals["uss"] += values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)
        totals["by_process"][name] = totals["by_process"].get(name, 0) + values.get("Pss", 0)
        totals["cpu_by_process"][name] = totals["cpu_by_process"].get(name, 0) + own_cpu_seconds(member)
        for kind, kb in kinds.items():
            totals["by_kind"][kind] = totals["by_kind"].get(kind, 0) + kb
        for name, kb in files.items():
            totals["by_file"][name] = totals["by_file"].get(name, 0) + kb
    return totals


def stop(process):
    members = tree(process.pid)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=8)
    except subprocess.TimeoutExpired:
        pass
    for member in members:
        try:
            os.kill(member, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


# ---------------------------------------------------------------- one run

def profile_env(profile):
    env = dict(os.environ)
    for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_CACHE_HOME", "cache")):
        env[name] = os.path.join(profile, sub)
        os.makedirs(env[name], exist_ok=True)
    return env


def command_for(kind, args, relay, profile, path=""):
    if kind == "host":
        return [args.host]
    command = [args.chromium, f"--app=http://127.0.0.1:{relay.plain_port}/{path}",
               f"--user-data-dir={profile}/chromium", "--no-first-run", "--no-default-browser-check",
               "--password-store=basic", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--disable-features=Translate", "--lang=zh-CN", "--window-size=1280,800"]
    if os.geteuid() == 0:
        # Chromium refuses to start as root otherwise; --test-type keeps the warning bar off the page.
        command += ["--no-sandbox", "--test-type"]
    return command


def spawn(kind, args, relay, profile, path=""):
    """Starts a program on a profile directory (its own HOME and XDG directories); output goes to
    output.log there."""
    env = profile_env(profile)
    ca = os.path.join(ROOT, ".dev", "tls", "ca.pem")
    if kind == "host" and os.path.exists(ca):
        env["SSL_CERT_FILE"] = ca  # trust the local service's CA whatever the build names
    if kind == "host":
        env.update(pair.split("=", 1) for pair in args.host_env)
    with open(os.path.join(profile, "output.log"), "ab") as log:
        return subprocess.Popen(command_for(kind, args, relay, profile, path), env=env, stdout=log, stderr=log)


def run_once(kind, args, relay):
    profile = tempfile.mkdtemp(prefix=f"ombrix-footprint-{kind}-")
    desktop = grab()
    relay.reset()
    start = time.monotonic()
    process = spawn(kind, args, relay, profile)
    frames = []  # (seconds since spawn, sample)
    last_change = None
    try:
        while True:
            frame = grab()
            now = time.monotonic() - start
            if not frames or changed(frame, frames[-1][1]):
                last_change = now
            frames.append((now, frame))
            if process.poll() is not None:
                raise RuntimeError(f"{kind} exited early ({process.returncode}); see {profile}/output.log")
            if relay.first_answer is not None and now - last_change >= args.settle and painted(frame, desktop):
                break
            if now > args.timeout:
                raise RuntimeError(f"{kind}: no settled, painted screen within {args.timeout} s")
        final = frames[-1][1]
        if args.keep:
            subprocess.run(["import", "-window", "root", os.path.join(profile, "settled.png")], check=False)
        window = next(t for t, f in frames if changed(f, desktop))
        gate = frames[0][0]
        for t, f in reversed(frames):
            if changed(f, final):
                break
            gate = t
        answered = relay.first_answer - start
        frames.clear()
        time.sleep(max(0.0, gate + args.idle - (time.monotonic() - start)))
        figures = memory(process.pid)
        figures["cpu"] = tree_cpu(process.pid)
        figures.update(window=window, answered=answered, gate=gate)
        return figures
    finally:
        stop(process)
        if not args.keep:
            shutil.rmtree(profile, ignore_errors=True)


# ---------------------------------------------------------------- report

ROWS = [
    ("window visible (s)", "window", 1),
    ("first service call answered (s)", "answered", 1),
    ("gate visible on screen (s)", "gate", 1),
    ("gate after the first call (s)", "gate_after_call", 1),
    ("PSS of the tree (MB)", "pss", 1024),
    ("USS of the tree (MB)", "uss", 1024),
    ("RSS of the tree (MB)", "rss", 1024),
    ("CPU, spawn → gate + idle (s)", "cpu", 1),
    ("processes", "processes", 1),
]


def spread(values, scale):
    values = [v / scale for v in values]
    return statistics.median(values), min(values), max(values)


def report(results, rows, title):
    kinds = [k for k in ("host", "chromium") if results.get(k)]
    load = " ".join(f"{value:.2f}" for value in os.getloadavg())
    print(f"\n{title}; median [min–max]; load average now {load}")
    header = f"{'':40}" + "".join(f"{k:>26}" for k in kinds) + ("   host ÷ chromium" if len(kinds) == 2 else "")
    print(header)
    for label, key, scale in rows:
        cells, medians = [], []
        for kind in kinds:
            median, low, high = spread([r[key] for r in results[kind]], scale)
            medians.append(median)
            digits = 0 if scale > 1 or key == "processes" else 2
            cells.append(f"{median:.{digits}f} [{low:.{digits}f}–{high:.{digits}f}]".rjust(26))
        ratio = f"{medians[0] / medians[1]:>18.2f}" if len(kinds) == 2 and medians[1] else ""
        print(f"{label:40}" + "".join(cells) + ratio)
    for kind in kinds:
        print(f"\n{kind} CPU by process (s, median)")
        names = sorted({n for r in results[kind] for n in r["cpu_by_process"]})
        seconds = [(statistics.median([r["cpu_by_process"].get(n, 0) for r in results[kind]]), n) for n in names]
        for value, name in sorted(seconds, reverse=True)[:6]:
            if value >= 0.01:
                print(f"  {name:40}{value:8.2f}")
    if results.get("host"):
        for heading, field in (("host PSS by process (MB, median)", "by_process"),
                               ("host PSS by mapping kind (MB, median)", "by_kind"),
                               ("host PSS, largest mapped files (MB, median)", "by_file")):
            print(f"\n{heading}")
            names = sorted({n for r in results["host"] for n in r[field]})
            sizes = [(statistics.median([r[field].get(n, 0) for r in results["host"]]) / 1024, n) for n in names]
            for mb, name in sorted(sizes, reverse=True)[:12]:
                if mb >= 0.05:
                    print(f"  {name:40}{mb:8.1f}")


def alternate(kinds, runs, measure, describe):
    """Runs `measure(kind)` `runs` times per program, alternating which one goes first."""
    results = {k: [] for k in kinds}
    for index in range(runs):
        for kind in (kinds if index % 2 == 0 else list(reversed(kinds))):
            figures = measure(kind)
            results[kind].append(figures)
            print(f"run {index + 1} {kind:8}: {describe(figures)}", flush=True)
    return results


def measure_gate(kinds, args, relay):
    results = alternate(kinds, args.runs, lambda kind: run_once(kind, args, relay),
                        lambda f: f"window {f['window']:.2f} s, call {f['answered']:.2f} s, gate {f['gate']:.2f} s, "
                                  f"PSS {f['pss'] / 1024:.0f} MB, CPU {f['cpu']:.2f} s")
    for runs in results.values():
        for run in runs:
            run["gate_after_call"] = run["gate"] - run["answered"]
    report(results, ROWS, f"sign-in gate: {args.runs} runs each, alternating; memory {args.idle:g} s after the gate")


def measure_home(kinds, args, relay, service_port):
    signed_in = home.SignedIn(sys.modules[__name__], args, relay, service_port)
    try:
        for kind in kinds:
            signed_in.prepare(kind)
        results = alternate(kinds, args.runs, signed_in.run_once,
                            lambda f: f"window {f['window']:.2f} s, stream {f['stream']:.2f} s, "
                                      f"live price {f['live']:.2f} s, PSS {f['pss'] / 1024:.0f} MB, "
                                      f"CPU {f['cpu']:.2f} s")
    finally:
        signed_in.close()
    for runs in results.values():
        for run in runs:
            home.derive(run)
    report(results, home.HOME_ROWS, f"signed in, home screen: {args.runs} runs each, alternating; memory "
                                    f"{args.home_idle:g} s after the first live price")


# ---------------------------------------------------------------- service

def start_service(args, work):
    port_socket = socket.socket()
    port_socket.bind(("127.0.0.1", 0))
    port = port_socket.getsockname()[1]
    port_socket.close()
    out = open(os.path.join(work, "service.out"), "wb")
    service = subprocess.Popen([args.service, "--plain-http", "--dev-mailbox", "--port", str(port), "--data-dir",
                                os.path.join(work, "data")], stdout=out, stderr=subprocess.STDOUT, cwd=ROOT)
    for _ in range(300):
        with open(os.path.join(work, "service.out"), "rb") as log:
            if b"listening on" in log.read():
                return service, port
        if service.poll() is not None:
            break
        time.sleep(0.1)
    raise RuntimeError("the local service did not start")


def ensure_tls_material(args, work):
    """The service's development certificate (made by its first TLS start) for the relay's port 8443."""
    tls = os.path.join(ROOT, ".dev", "tls")
    files = (os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
    if all(os.path.exists(f) for f in files):
        return files
    os.makedirs(tls, exist_ok=True)
    out = os.path.join(work, "tls.out")
    with open(out, "wb") as log:
        maker = subprocess.Popen([args.service, "--port", "0", "--tls-dir", tls, "--data-dir",
                                  os.path.join(work, "tls-data")], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(300):
        if all(os.path.exists(f) for f in files):
            break
        time.sleep(0.1)
    maker.terminate()
    maker.wait()
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("OMBRIX_FOOTPRINT_RUNS", "5")))
    parser.add_argument("--idle", type=float, default=float(os.environ.get("OMBRIX_FOOTPRINT_IDLE", "20")))
    parser.add_argument("--only", choices=["host", "chromium"], help="measure one program only")
    parser.add_argument("--mode", choices=["gate", "home", "both"], default="both",
                        help="gate: fresh profile to the sign-in gate; home: signed in, to the first live price")
    parser.add_argument("--home-idle", type=float, default=float(os.environ.get("OMBRIX_FOOTPRINT_HOME_IDLE", "30")),
                        help="seconds on the home screen before the memory reading")
    parser.add_argument("--settle", type=float, default=2.5, help="seconds without change that end a start")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--host", default=os.environ.get("OMBRIX_VIEW", os.path.join(ROOT, "build/ombrix-view")))
    parser.add_argument("--service", default=os.environ.get("OMBRIX_DEVSERVICE",
                                                           os.path.join(ROOT, "build/ombrix-devservice")))
    parser.add_argument("--host-env", action="append", default=[], metavar="NAME=VALUE",
                        help="environment for the host only (to try a setting); repeatable")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--keep", action="store_true", help="keep the profiles and logs of each run")
    parser.add_argument("--timeline", action="store_true",
                        help="signed-in mode: print each run's requests between its milestones")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("footprint: run through bench/footprint/run (needs the headless desktop)")
    work = tempfile.mkdtemp(prefix="ombrix-footprint-")
    service = relay = None
    try:
        tls_files = ensure_tls_material(args, work)
        service, port = start_service(args, work)
        relay = ServiceRelay(port, HOST_PORT, tls_files)
        kinds = [args.only] if args.only else ["host", "chromium"]
        if args.mode in ("gate", "both"):
            measure_gate(kinds, args, relay)
        if args.mode in ("home", "both"):
            measure_home(kinds, args, relay, port)
    finally:
        if relay:
            relay.close()
        if service:
            service.terminate()
            service.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
