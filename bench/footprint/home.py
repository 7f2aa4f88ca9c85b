"""The signed-in start: time to the first live price on the home screen, and memory after 30 s on it.

A returning user's profile is made once per program (the "template"), then every run starts from a copy:
  - an account, created through the local service's development helpers, with a few favourites, so the
    home quote list ("自选", the segment it opens on) has rows;
  - host: the session token in the Secret Service (the keyring of the headless desktop), where the
    host keeps it; the template run then lets the page write its own marker and website data;
  - Chromium: the token in the page's local storage (browser mode over plain HTTP keeps it there),
    written by a one-off page the relay serves on the page's own origin.

What "first live price on screen" means: the quote list's stream indicator (the dot before "实时" in the
list's header) takes the market's "up" colour in the same render in which the rows show prices from
the tick stream — both follow the stream's first fresh tick, and a row's price loses its age label
at that moment. Cached or REST prices never turn it. So the bench finds that dot once per program (in
the template run, the only dot-sized patch of exactly that colour on the settled home screen) and,
in each measured run, reads a few pixels there until they turn: that is the paint the user sees, not a
page timing entry. The relay also stamps the first message of the tick WebSocket, so the table splits
the time into "stream delivered" and "on screen after it".
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import urllib.request
from urllib.parse import quote

from proxy import PRIME_PATH

FAVOURITES = ("BTCUSDT", "ETHUSDT", "SOLUSDT", "BNBUSDT", "XRPUSDT", "DOGEUSDT")
DOT_PATCH = 3  # side of the square read at the dot's centre in measured runs
COLOUR_TOLERANCE = 3  # per channel, for the live colour
TEMPLATE_TIMEOUT = 120  # seconds for a template run to reach the live home screen


# ---------------------------------------------------------------- the live colour and the dot

def live_colours(root):
    """The "up" colour of both themes, as 0x00RRGGBB values, read from the interface's theme."""
    with open(os.path.join(root, "ui", "styles", "theme.css"), encoding="utf-8") as theme:
        values = re.findall(r"--up:\s*#([0-9a-fA-F]{6})\b", theme.read())
    if not values:
        raise RuntimeError("no --up colour in ui/styles/theme.css")
    return [int(v, 16) for v in values]


def _close(value, colour):
    return all(abs(((value >> s) & 255) - ((colour >> s) & 255)) <= COLOUR_TOLERANCE for s in (0, 8, 16))


_SPREAD = range(-COLOUR_TOLERANCE, COLOUR_TOLERANCE + 1)


def _shifted(colour, dr, dg, db):
    r = min(255, max(0, (colour >> 16 & 255) + dr))
    g = min(255, max(0, (colour >> 8 & 255) + dg))
    b = min(255, max(0, (colour & 255) + db))
    return r << 16 | g << 8 | b


def matches_live(value, colours):
    return any(_close(value, c) for c in colours)


def find_live_dot(pixels, width, colours):
    """Centre (x, y) of the stream indicator's dot in a full-screen frame, or None: a filled, round,
    7 px patch of the live colour (change pills of that colour are far larger, text strokes thin)."""
    wanted = {_shifted(c, dr, dg, db) for c in colours for dr in _SPREAD for dg in _SPREAD for db in _SPREAD}
    hits = {index for index, value in enumerate(pixels) if value & 0xFFFFFF in wanted}
    best = None
    while hits:
        start = hits.pop()
        blob, todo = [start], [start]
        while todo:
            current = todo.pop()
            for step in (1, -1, width, -width):
                neighbour = current + step
                if neighbour in hits:
                    hits.remove(neighbour)
                    blob.append(neighbour)
                    todo.append(neighbour)
        xs = [i % width for i in blob]
        ys = [i // width for i in blob]
        w, h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
        if 4 <= w <= 10 and 4 <= h <= 10 and abs(w - h) <= 2 and len(blob) >= 0.5 * w * h:
            candidate = (len(blob), (min(xs) + w // 2, min(ys) + h // 2))
            best = max(best, candidate) if best else candidate
    return best[1] if best else None


def dot_is_live(root_window, dot, colours):
    half = DOT_PATCH // 2
    patch = root_window.area(dot[0] - half, dot[1] - half, DOT_PATCH, DOT_PATCH)
    return sum(1 for v in patch if matches_live(v, colours)) * 2 > len(patch)


# ---------------------------------------------------------------- the account

def _call(port, method, path, body=None, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api{path}", data=data, method=method, headers=headers)
    with urllib.request.urlopen(request, timeout=15) as response:
        return json.load(response)


def create_account(port):
    """A new account through the development helpers (image code, e-mail code), with favourites."""
    email = f"footprint-{os.getpid()}-{int(time.time())}@example.com"
    captcha = _call(port, "GET", "/auth/captcha")
    answer = _call(port, "GET", "/dev/captcha?id=" + quote(captcha["captcha_id"]))["answer"]
    _call(port, "POST", "/auth/send-code", {"email": email, "captcha_id": captcha["captcha_id"], "captcha": answer})
    code = _call(port, "GET", "/dev/mailbox?email=" + quote(email))["latest"]["code"]
    token = _call(port, "POST", "/auth/register", {"email": email, "username": "footprint", "password":
                                                    "footprint password 1", "code": code, "invite_code": ""})["token"]
    for symbol in FAVOURITES:
        _call(port, "POST", "/favorites", {"symbol": symbol}, token)
    return email, token


def store_host_session(token):
    """The host's session entry in the Secret Service, as the host writes it after a sign-in."""
    import gi
    gi.require_version("Secret", "1")
    from gi.repository import Secret
    schema = Secret.Schema.new("io.ombrix.view.Credential", Secret.SchemaFlags.NONE,
                               {"service": Secret.SchemaAttributeType.STRING,
                                "account": Secret.SchemaAttributeType.STRING})
    if not Secret.password_store_sync(schema, {"service": "io.ombrix.view", "account": "account-session"},
                                      Secret.COLLECTION_DEFAULT, "Ombrix View session", token, None):
        raise RuntimeError("could not store the session in the keyring")


# ---------------------------------------------------------------- templates and runs

class SignedIn:
    """Per program: the template profile of a signed-in user and where its live dot is on screen."""

    def __init__(self, bench, args, relay, service_port):
        self.bench, self.args, self.relay = bench, args, relay
        self.colours = live_colours(bench.ROOT)
        self.email, self.token = create_account(service_port)
        self.templates, self.dots = {}, {}

    def prepare(self, kind):
        template = tempfile.mkdtemp(prefix=f"ombrix-footprint-home-{kind}-")
        self.templates[kind] = template
        if kind == "host":
            store_host_session(self.token)
        else:
            self._prime_chromium(template)
        self.dots[kind] = self._settle_template(kind, template)

    def _prime_chromium(self, template):
        self.relay.offer_prime_page({"ombrix_token": self.token, "ombrix_email": self.email})
        process = self.bench.spawn("chromium", self.args, self.relay, template, path=PRIME_PATH.lstrip("/"))
        try:
            if not self.relay.primed.wait(60):
                raise RuntimeError("chromium: the priming page did not run")
            time.sleep(3)  # local storage commits in batches; a clean exit writes the rest
        finally:
            self.bench.stop(process)

    def _settle_template(self, kind, template):
        """Runs the program on its template until the live home screen shows; the dot's position."""
        process = self.bench.spawn(kind, self.args, self.relay, template)
        root = self.bench.root_window()
        deadline = time.monotonic() + TEMPLATE_TIMEOUT
        try:
            while time.monotonic() < deadline:
                if process.poll() is not None:
                    raise RuntimeError(f"{kind} exited early ({process.returncode}); see {template}/output.log")
                dot = find_live_dot(root.area(0, 0, root.width, root.height), root.width, self.colours)
                if dot is not None:
                    time.sleep(3)  # let the page store what it keeps for the next start
                    return dot
                time.sleep(1)
            if self.args.keep:
                subprocess.run(["import", "-window", "root", os.path.join(template, "no-live.png")], check=False)
            raise RuntimeError(f"{kind}: no live home screen within {TEMPLATE_TIMEOUT} s (signed in?)")
        finally:
            self.bench.stop(process)

    def run_once(self, kind):
        """One start from a copy of the template: window visible, first live price on screen, memory."""
        profile = tempfile.mkdtemp(prefix=f"ombrix-footprint-home-{kind}-run-")
        shutil.rmtree(profile)
        shutil.copytree(self.templates[kind], profile, symlinks=True)
        root = self.bench.root_window()
        desktop = self.bench.grab()
        self.relay.reset()
        start = time.monotonic()
        process = self.bench.spawn(kind, self.args, self.relay, profile)
        window = live = None
        try:
            while live is None:
                now = time.monotonic() - start
                if process.poll() is not None:
                    raise RuntimeError(f"{kind} exited early ({process.returncode}); see {profile}/output.log")
                if now > self.args.timeout:
                    raise RuntimeError(f"{kind}: no live price on screen within {self.args.timeout} s")
                if window is None and self.bench.changed(self.bench.grab(), desktop):
                    window = now
                if dot_is_live(root, self.dots[kind], self.colours):
                    live = now
                    window = window if window is not None else now
            time.sleep(max(0.0, live + self.args.home_idle - (time.monotonic() - start)))
            figures = self.bench.memory(process.pid)
            figures["cpu"] = self.bench.tree_cpu(process.pid)
            stamp = lambda value: (value - start) if value is not None else float("nan")  # noqa: E731
            figures.update(window=window, answered=stamp(self.relay.first_answer),
                           stream=stamp(self.relay.first_stream_message), live=live)
            if self.args.timeline:
                print_timeline(kind, start, self.relay.requests, figures)
            return figures
        finally:
            self.bench.stop(process)
            if not self.args.keep:
                shutil.rmtree(profile, ignore_errors=True)

    def close(self):
        if not self.args.keep:
            for template in self.templates.values():
                shutil.rmtree(template, ignore_errors=True)


HOME_ROWS = [
    ("window visible (s)", "window", 1),
    ("first service call answered (s)", "answered", 1),
    ("tick stream's first message (s)", "stream", 1),
    ("first live price on screen (s)", "live", 1),
    ("… after the stream's first message (s)", "live_after_stream", 1),
    ("PSS of the tree (MB)", "pss", 1024),
    ("USS of the tree (MB)", "uss", 1024),
    ("RSS of the tree (MB)", "rss", 1024),
    ("CPU, spawn → live + idle (s)", "cpu", 1),
    ("processes", "processes", 1),
]


def print_timeline(kind, start, requests, figures):
    """The requests the program made, in order, with the run's milestones between them."""
    events = [(at - start, line.split(" HTTP/")[0]) for at, line in requests]
    events += [(figures[key], f"── {label}") for key, label in (("window", "window visible"),
                                                                  ("stream", "tick stream's first message"),
                                                                  ("live", "first live price on screen"))]
    print(f"  {kind} timeline:")
    for at, what in sorted(events):
        print(f"    {at:7.2f} s  {what[:110]}")


def derive(run):
    run["live_after_stream"] = run["live"] - run["stream"]

