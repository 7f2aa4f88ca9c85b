#!/usr/bin/env python3
"""Desktop tests of the host, run inside scripts/headless (Xvfb + openbox + D-Bus + keyring).

    run_desktop.py SCENARIO --host build/ombrix-view-testhost --probe build/tests/desktop/probe/probe.js

The test host injects the probe (tests/desktop/page/probe.js) into the app's page; the probe reports
with console lines "OMBRIX-TEST <json>", which the test host copies to its output. Dialogs and the close
button are driven with xdotool, always with `search --sync --onlyvisible`.
"""
import argparse
import base64
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

MAIN_TITLE = "^Ombrix View$"
EXIT_TITLE = "^退出 Ombrix View？$"
SAVE_TITLE = "^保存图片$"
PNG = b"\x89PNG\r\n\x1a\n" + b"\x00\x00\x00\rIHDR" + bytes(range(40))
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(20)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Host:
    """The test host with the probe, its reports and its error output."""

    def __init__(self, host, probe, scenario, extra_args=(), env=None):
        self.reports = queue.Queue()
        self.stderr_lines = []
        script = tempfile.NamedTemporaryFile("w", suffix=".js", delete=False)
        with open(probe, encoding="utf-8") as bundle:
            script.write(f"globalThis.__ombrixScenario = {json.dumps(scenario)};\n{bundle.read()}")
        script.close()
        self.script_path = script.name
        environment = dict(os.environ, OMBRIX_TEST_PAGE_SCRIPT=script.name, **(env or {}))
        self.process = subprocess.Popen([host, *extra_args], env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace")
        threading.Thread(target=self._read_stderr, daemon=True).start()

    # Console messages of the page arrive on the host's error output, next to its own diagnostics.
    def _read_stderr(self):
        for line in self.process.stderr:
            marker = line.find("OMBRIX-TEST ")
            if marker >= 0:
                self.reports.put(json.loads(line[marker + len("OMBRIX-TEST "):]))
            else:
                self.stderr_lines.append(line.rstrip())

    def expect(self, kind, timeout=45):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                report = self.reports.get(timeout=0.2)
            except queue.Empty:
                check(self.process.poll() is None, f"host exited ({self.process.returncode}) before '{kind}'")
                continue
            check(report["kind"] != "probe-error", f"probe failed: {report.get('message')}")
            if report["kind"] == kind:
                return report
        raise Failure(f"no '{kind}' report within {timeout} s")

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"host still running after {timeout} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.unlink(self.script_path)


def xdotool(*args, timeout=20):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
    check(result.returncode == 0, f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout.split()


def find_window(title, timeout=20):
    """Waits for a visible window; retried because a window that vanishes while xdotool inspects it
    (GTK's short-lived helper windows) makes a single search fail with BadWindow."""
    deadline = time.monotonic() + timeout
    while True:
        remaining = deadline - time.monotonic()
        check(remaining > 0, f"no visible window {title} within {timeout} s")
        result = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title],
                                capture_output=True, text=True, timeout=remaining + 1)
        if result.returncode == 0 and result.stdout.split():
            return result.stdout.split()
        time.sleep(0.1)


def visible_windows(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True, text=True)
    return result.stdout.split()


def press(window, *keys):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", *keys)


def wait_gone(title, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not visible_windows(title):
            return
        time.sleep(0.1)
    raise Failure(f"window {title} still shown after {timeout} s")


# --- scenarios -------------------------------------------------------------------------------------

def scenario_starts(args):
    host = Host(args.host, args.probe, {"name": "starts"})
    try:
        report = host.expect("starts")
        check(report["title"] == "Ombrix View", f"wrong page: {report}")
        check(report["href"].startswith("ombrix://app/"), f"not on the app origin: {report['href']}")
        check(report["secureContext"] and report["mounted"], f"page not running: {report}")
        check(report["inlineRan"] is False and report["violation"] in ("script-src", "script-src-elem"),
              f"inline script not blocked: {report}")
        check(report["styles"] >= 1, "style sheet refused (Content-Type/nosniff)")
        check(report["iconType"] == "image/png" and report["iconNosniff"] == "nosniff", f"headers: {report}")
        check(report["csp"].startswith("default-src 'self'; connect-src 'self' ombrix-egress: https://"), f"policy: {report['csp']}")
        check(report["fallbackType"].startswith("text/html"), "unknown paths must answer index.html")
        window = find_window(MAIN_TITLE)[0]
        press(window, "alt+F4")
        check(host.wait_exit(15) == 0, "closing with nothing in flight must exit with 0")
        check(not visible_windows(EXIT_TITLE), "no confirmation may be shown when idle")
    finally:
        host.stop()


def scenario_isolation(args):
    host = Host(args.host, args.probe, {"name": "isolation"})
    try:
        report = host.expect("isolation")
        check(report["bridge"] is True, "the app's own page must reach the host")
        check(report["mainWorldHandler"] is False, "the message handler must not be in the page's world")
        check(report["unknownOp"] == {"ok": False, "error": "宿主不支持此操作"}, f"unknown op: {report['unknownOp']}")
        check(report["unknownCommand"]["ok"] is False, f"unknown command answered: {report['unknownCommand']}")
        check(report["knownCommand"] == {"ok": True, "value": False}, f"known command: {report['knownCommand']}")
        check(report["badArgs"] == {"ok": False, "error": "参数无效"}, f"bad arguments: {report['badArgs']}")
        check(report["nonObjectArgs"] == {"ok": False, "error": "参数无效"}, f"arguments: {report['nonObjectArgs']}")
        check(report["frameHandler"] is False and report["frameProbeAnswered"] is False,
              "a subframe must not reach the bridge")
        check(report["foreignFrame"] in ("about:blank", "about:srcdoc", ""), f"foreign frame loaded: {report['foreignFrame']}")
        check(report["popup"] is True, "window.open must not create a window")
        check(report["stayed"] is True, "the page must not navigate away")
        check(report["afterNavigation"]["ok"] is True, "the app still reaches the host after refused navigations")
        returned = host.expect("isolation-returned")
        check(returned["href"].startswith("ombrix://app/") and returned["bridge"] is True,
              f"the app did not come back after the top frame left it: {returned}")
        refusals = [line for line in host.stderr_lines if "[host] refused" in line]
        check(any("navigation to a https: address" in line for line in refusals), f"refusals: {refusals}")
    finally:
        host.stop()


def configure_work_area(right, bottom):
    config_dir = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.expanduser("~/.config")), "openbox")
    os.makedirs(config_dir, exist_ok=True)
    with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as source:
        text = source.read()
    text = re.sub(r"<margins>.*?</margins>",
                  f"<margins><top>0</top><bottom>{bottom}</bottom><left>0</left><right>{right}</right></margins>",
                  text, flags=re.S)
    with open(os.path.join(config_dir, "rc.xml"), "w", encoding="utf-8") as target:
        target.write(text)
    subprocess.run(["openbox", "--reconfigure"], check=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        area = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True, text=True).stdout
        if f"{1920 - right}, {1080 - bottom}" in area:
            return
        time.sleep(0.1)
    raise Failure("openbox did not apply the work-area margins")


def scenario_size(args):
    configure_work_area(right=600, bottom=380)  # work area 1320 x 700
    host = Host(args.host, args.probe, {"name": "size"})
    try:
        report = host.expect("size")
        check(report["monitor"]["work_area"]["width"] == 1320 and report["monitor"]["work_area"]["height"] == 700,
              f"work area not reported: {report['monitor']}")
        check(report["expected"] == {"width": 1272, "height": 652}, f"computeWindowSize: {report['expected']}")
        check(report["actual"] == report["expected"], f"window {report['actual']} != {report['expected']}")
    finally:
        host.stop()


def scenario_close_busy(args):
    host = Host(args.host, args.probe, {"name": "close", "busy": True})
    try:
        host.expect("ready")
        window = find_window(MAIN_TITLE)[0]
        press(window, "alt+F4")
        dialog = find_window(EXIT_TITLE)[0]
        host.expect("second-close-sent")
        time.sleep(0.5)
        check(len(visible_windows(EXIT_TITLE)) == 1, "a second close request must not ask again")
        press(dialog, "Escape")  # answer no
        wait_gone(EXIT_TITLE)
        time.sleep(0.5)
        check(host.process.poll() is None, "answering no must keep the window")
        find_window(MAIN_TITLE)
        press(window, "alt+F4")
        dialog = find_window(EXIT_TITLE)[0]
        press(dialog, "alt+y")  # answer yes
        check(host.wait_exit(15) == 0, "answering yes must close with exit code 0")
    finally:
        host.stop()


def scenario_close_after_reload(args):
    """A close request right after the page reloaded, before (or without) a new close guard, closes."""
    host = Host(args.host, args.probe, {"name": "close-after-reload"})
    try:
        host.expect("reloaded")
        press(find_window(MAIN_TITLE)[0], "alt+F4")
        check(host.wait_exit(15) == 0, "closing right after a reload must exit with 0")
    finally:
        host.stop()


def scenario_save(args):
    work = tempfile.mkdtemp(prefix="ombrix-save-")
    scenario = {"name": "save", "png": base64.b64encode(PNG).decode(), "jpeg": base64.b64encode(JPEG).decode()}
    host = Host(args.host, args.probe, scenario)
    try:
        check(host.expect("save-jpeg") == {"kind": "save-jpeg", "ok": False, "error": "图片格式无效"}, "JPEG accepted")
        host.expect("save-ready")
        dialog = find_window(SAVE_TITLE)[0]
        target = os.path.join(work, "saved.png")
        press(dialog, "ctrl+a")
        xdotool("type", "--delay", "20", target)
        xdotool("key", "Return")
        result = host.expect("save-result")
        check(result.get("ok") is True and result.get("value") is True, f"save: {result}")
        with open(target, "rb") as saved:
            check(saved.read() == PNG, "saved bytes differ from the image")
        host.expect("save-cancel-ready")
        dialog = find_window(SAVE_TITLE)[0]
        press(dialog, "Escape")
        cancelled = host.expect("save-cancel")
        check(cancelled.get("ok") is True and cancelled.get("value") is False, f"cancel: {cancelled}")
    finally:
        host.stop()
        shutil.rmtree(work, ignore_errors=True)


def install_fake_browser(record):
    data_home = os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share"))
    config_home = os.environ.get("XDG_CONFIG_HOME", os.path.expanduser("~/.config"))
    os.makedirs(os.path.join(data_home, "applications"), exist_ok=True)
    os.makedirs(config_home, exist_ok=True)
    opener = os.path.join(os.path.dirname(record), "open-url")
    with open(opener, "w", encoding="utf-8") as script:
        script.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    os.chmod(opener, 0o755)
    with open(os.path.join(data_home, "applications", "ombrix-test-browser.desktop"), "w", encoding="utf-8") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec={opener} %u\nMimeType=x-scheme-handler/https;\n")
    with open(os.path.join(config_home, "mimeapps.list"), "w", encoding="utf-8") as defaults:
        defaults.write("[Default Applications]\nx-scheme-handler/https=ombrix-test-browser.desktop\n")


def scenario_external(args):
    work = tempfile.mkdtemp(prefix="ombrix-browser-")
    record = os.path.join(work, "opened.txt")
    install_fake_browser(record)
    host = Host(args.host, args.probe, {"name": "external"})
    try:
        report = host.expect("external")
        check(report["idn"] == {"ok": True, "value": None}, f"https link: {report['idn']}")
        check(report["http"] == {"ok": False, "error": "只支持HTTPS外部链接"}, f"http link: {report['http']}")
        check(report["userinfo"] == {"ok": False, "error": "只支持HTTPS外部链接"}, f"user info: {report['userinfo']}")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not os.path.exists(record):
            time.sleep(0.1)
        with open(record, encoding="utf-8") as opened:
            urls = opened.read().split()
        check(urls == ["https://xn--bcher-kva.example/a%20b?q=1"], f"browser received {urls}")
    finally:
        host.stop()
        shutil.rmtree(work, ignore_errors=True)


def scenario_native_smoke(args):
    """The release host's self-check: sizing and fullscreen must pass; later steps need the service."""
    report_path = os.path.join(tempfile.mkdtemp(prefix="ombrix-smoke-"), "report.json")
    env = dict(os.environ, OMBRIX_DESKTOP_SMOKE_REPORT=report_path)
    result = subprocess.run([args.host, "--native-smoke"], env=env, capture_output=True, text=True, timeout=120)
    check(os.path.exists(report_path), f"no report (exit {result.returncode}): {result.stderr[-2000:]}")
    with open(report_path, encoding="utf-8") as text:
        report = json.load(text)
    print(f"self-check exit {result.returncode}: {report}")
    check(result.returncode == (0 if report["success"] else 1), "exit code must follow the report")
    check(not report["detail"].startswith(("window sizing mismatch", "native fullscreen state did not settle")),
          f"window steps failed: {report['detail']}")


def scenario_download(args):
    """A page-made file is saved only where the user chooses; the page stays."""
    work = tempfile.mkdtemp(prefix="ombrix-download-")
    text = "Ombrix View 后台一次性恢复码\n请离线妥善保存，每枚仅可使用一次。\n\nAAAA-BBBB\n"
    host = Host(args.host, args.probe, {"name": "download", "text": text})
    try:
        host.expect("download-clicked")
        dialog = find_window("^保存文件$")[0]
        target = os.path.join(work, "codes.txt")
        press(dialog, "ctrl+a")
        xdotool("type", "--delay", "20", target)
        xdotool("key", "Return")
        page = host.expect("download-page")
        check(page["href"].startswith("ombrix://app/"), f"the page was replaced: {page['href']}")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not (os.path.exists(target) and os.path.getsize(target) > 0):
            time.sleep(0.1)
        with open(target, encoding="utf-8") as saved:
            check(saved.read() == text, "saved text differs")
    finally:
        host.stop()
        shutil.rmtree(work, ignore_errors=True)


def scenario_watchdog(args):
    """A self-check whose page hangs is ended by the watchdog with exit code 2 (deadline shortened)."""
    host = Host(args.host, args.probe, {"name": "hang"}, extra_args=["--native-smoke"],
                env={"OMBRIX_TEST_SMOKE_DEADLINE_MS": "6000"})
    try:
        host.expect("hanging")
        check(host.wait_exit(30) == 2, f"watchdog exit code {host.process.returncode}")
    finally:
        host.stop()


def scenario_storage(args):
    """Local storage and IndexedDB of the page survive a restart of the host."""
    values = []
    for run in ("first", "second"):
        host = Host(args.host, args.probe, {"name": "storage", "value": run})
        try:
            values.append(host.expect("storage"))
            press(find_window(MAIN_TITLE)[0], "alt+F4")
            check(host.wait_exit(15) == 0, "closing must exit with 0")
        finally:
            host.stop()
    check(values[1]["previous"] == "first" and values[1]["stored"] == "first",
          f"storage after restart: {values[1]}")


REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE_PORT = 8443  # the service origin the host is built with: https://localhost:8443


class LocalService:
    """The local service over TLS on the host's service port, with the development mailbox."""

    def __init__(self, program):
        self.work = tempfile.mkdtemp(prefix="ombrix-desktop-service-")
        self.tls_dir = os.path.join(REPO, ".dev", "tls")
        os.makedirs(self.tls_dir, exist_ok=True)
        # What a host run against this service needs: trust in its CA, named for the run (no build
        # carries it unless configured for development).
        self.host_env = {"SSL_CERT_FILE": os.path.join(self.tls_dir, "ca.pem")}
        self.output = open(os.path.join(self.work, "service.out"), "w+", encoding="utf-8")
        self.process = subprocess.Popen(
            [program, "--port", str(SERVICE_PORT), "--data-dir", os.path.join(self.work, "data"),
             "--tls-dir", self.tls_dir, "--dev-mailbox"],
            stdout=self.output, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(self.output.name, encoding="utf-8", errors="replace") as text:
                log = text.read()
            if re.search(r"^listening on", log, re.M):
                return
            check(self.process.poll() is None, f"the local service did not start: {log[-2000:]}")
            time.sleep(0.1)
        raise Failure("the local service did not start in time")

    def call(self, method, path, body=None, token=None, headers=None):
        """(HTTP status, JSON body or None) of a request to the service."""
        import ssl
        import urllib.error
        import urllib.request
        context = ssl.create_default_context(cafile=os.path.join(self.tls_dir, "ca.pem"))
        all_headers = {"Content-Type": "application/json", **(headers or {})}
        if token:
            all_headers["Authorization"] = f"Bearer {token}"
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"https://localhost:{SERVICE_PORT}{path}", data=data, method=method,
                                         headers=all_headers)
        try:
            with urllib.request.urlopen(request, context=context, timeout=15) as response:
                return response.status, json.load(response)
        except urllib.error.HTTPError as error:
            return error.code, None

    def get(self, path, token):
        return self.call("GET", path, token=token)

    def register(self):
        """A new account, signed up with the image code and the e-mail code of the dev helpers; its token."""
        from urllib.parse import quote
        email = f"desktop-{os.getpid()}-{int(time.time() * 1000)}@example.com"
        _, captcha = self.call("GET", "/api/auth/captcha")
        _, answer = self.call("GET", "/api/dev/captcha?id=" + quote(captcha["captcha_id"]))
        status, _ = self.call("POST", "/api/auth/send-code",
                              {"email": email, "captcha_id": captcha["captcha_id"], "captcha": answer["answer"]})
        check(status == 200, f"send-code answered {status}")
        _, box = self.call("GET", "/api/dev/mailbox?email=" + quote(email))
        status, body = self.call("POST", "/api/auth/register",
                                 {"email": email, "username": "desktop", "password": "desktop password 1",
                                  "code": box["latest"]["code"], "invite_code": ""})
        check(status == 200, f"register answered {status}")
        return body["token"]

    def account_of(self, token):
        status, body = self.get("/api/auth/me", token)
        return body.get("email") if status == 200 else status

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()
        shutil.rmtree(self.work, ignore_errors=True)


def keyring_session_token():
    """The host's session entry in the Secret Service (gnome-keyring of this virtual desktop)."""
    import gi
    gi.require_version("Secret", "1")
    from gi.repository import Secret
    schema = Secret.Schema.new("io.ombrix.view.Credential", Secret.SchemaFlags.NONE,
                               {"service": Secret.SchemaAttributeType.STRING,
                                "account": Secret.SchemaAttributeType.STRING})
    return Secret.password_lookup_sync(schema, {"service": "io.ombrix.view", "account": "account-session"}, None)


def host_session_marker():
    with open(os.path.join(REPO, "ui", "core", "sessionState.js"), encoding="utf-8") as source:
        return re.search(r"HOST_SESSION_MARKER = '([^']+)'", source.read()).group(1)


def close_host(host):
    """Closes the window; a close question (work still in flight) is answered yes."""
    press(find_window(MAIN_TITLE)[0], "alt+F4")
    deadline = time.monotonic() + 15
    while host.process.poll() is None and time.monotonic() < deadline:
        dialog = visible_windows(EXIT_TITLE)
        if dialog:
            press(dialog[0], "alt+y")
        time.sleep(0.2)
    check(host.wait_exit(5) == 0, "closing must exit with 0")


def check_session_places(places, token, email, marker, when):
    import hashlib
    check(places["storedMarker"] == marker, f"{when}: ombrix_token holds {places['storedMarker']!r}, not the marker")
    check(places["tokenInLocalStorage"] is False, f"{when}: the token is in local storage")
    check(places["email"] == email, f"{when}: signed-in e-mail {places['email']!r}")
    check(places["vaultDigest"] == hashlib.sha256(token.encode()).hexdigest(),
          f"{when}: the host's session_read differs from the keyring entry")


def check_restored(report):
    check(report["gateSeen"] is False and report["gateShown"] is False,
          f"the sign-in page showed after the restart: {report}")


def scenario_signin(args):
    """Registration with an e-mail code inside the host against the local service over TLS; the token
    goes to the keyring (local storage keeps only the marker) and a restart restores the session. After
    another restart, sign-out clears both and the two-step sign-in (image code, then e-mail code) stores
    a new token. Each run of the host does one step, so the keyring is read while the page is idle."""
    check(args.service, "--service is required")
    marker = host_session_marker()
    email = f"desktop-{os.getpid()}-{int(time.time())}@example.com"
    account = {"email": email, "password": "desktop password 1"}
    service = LocalService(args.service)
    try:
        host = Host(args.host, args.probe, {"name": "signin", "phase": "register", **account}, env=service.host_env)
        try:
            registered = host.expect("signin-registered", timeout=90)
            token = keyring_session_token()
            check(token and token != marker, "no session token in the keyring")
            check_session_places(registered, token, email, marker, "after registration")
            check(service.account_of(token) == email,
                  "the keyring token is not the service's session of the new account")
            home = host.expect("home-live", timeout=90)
            check(home["streamState"] == "实时" and home["moved"] and not home["labels"],
                  f"the home screen shows no live price after sign-in: {home}")
            close_host(host)
        finally:
            host.stop()
        host = Host(args.host, args.probe, {"name": "signin", "phase": "restore"}, env=service.host_env)
        try:
            restored = host.expect("signin-restored", timeout=60)
            check_restored(restored)
            check(keyring_session_token() == token, "the keyring entry changed across the restart")
            check_session_places(restored, token, email, marker, "after the restart")
            close_host(host)
        finally:
            host.stop()
        host = Host(args.host, args.probe, {"name": "signin", "phase": "sign-in-again", **account}, env=service.host_env)
        try:
            check_restored(host.expect("signin-restored", timeout=60))
            signed_out = host.expect("signin-signed-out")
            check(signed_out["storedMarker"] is None and signed_out["vaultCleared"] is True,
                  f"signing out left the session behind: {signed_out}")
            check(service.account_of(token) == 401, "signing out did not end the session at the service")
            logged_in = host.expect("signin-logged-in", timeout=60)
            new_token = keyring_session_token()
            check(new_token and new_token != token, "signing in again stored no new token in the keyring")
            check_session_places(logged_in, new_token, email, marker, "after signing in again")
            check(service.account_of(new_token) == email, "the new keyring token is not a session of the account")
            close_host(host)
        finally:
            host.stop()
    finally:
        service.stop()


def scenario_stop_signal(args):
    """SIGTERM (session logout, kill) closes the window and exits with 0, the cookie jar written: the
    page has the service set a session cookie through the host's egress first."""
    check(args.service, "--service is required")
    service = LocalService(args.service)
    try:
        token = service.register()
        host = Host(args.host, args.probe, {"name": "session-cookie", "token": token}, env=service.host_env)
        try:
            answered = host.expect("session-cookie", timeout=60)
            check(answered["status"] == 200, f"/api/auth/session answered {answered}")
            find_window(MAIN_TITLE)
            host.process.send_signal(signal.SIGTERM)
            status = host.wait_exit(15)
            check(status == 0, f"SIGTERM must close the window and exit with 0, not {status}")
        finally:
            host.stop()
        data_home = os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share"))
        with open(os.path.join(data_home, "io.ombrix.view", ".cookies"), encoding="utf-8") as jar:
            check(f"ombrix_session\t{token}" in jar.read(), "the session cookie is not in the cookie jar")
    finally:
        service.stop()


SCENARIOS = {
    "stop-signal": scenario_stop_signal,
    "download": scenario_download,
    "watchdog": scenario_watchdog,
    "storage": scenario_storage,
    "starts": scenario_starts,
    "isolation": scenario_isolation,
    "size": scenario_size,
    "close-busy": scenario_close_busy,
    "close-after-reload": scenario_close_after_reload,
    "save": scenario_save,
    "external": scenario_external,
    "native-smoke": scenario_native_smoke,
    "signin": scenario_signin,
}


def window_manager_ready():
    supported = subprocess.run(["xprop", "-root", "_NET_SUPPORTED"], capture_output=True, text=True).stdout
    return "_NET_ACTIVE_WINDOW" in supported and "_NET_WM_STATE_FULLSCREEN" in supported


def wait_for_window_manager(timeout=30):
    """Activation and fullscreen need a window manager. scripts/headless starts openbox, but on a busy
    machine it can be late or gone; start another one here if it has not appeared after a while."""
    deadline = time.monotonic() + timeout
    started_own = False
    while time.monotonic() < deadline:
        if window_manager_ready():
            return
        if not started_own and deadline - time.monotonic() < timeout - 10:
            subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started_own = True
        time.sleep(0.1)
    running = subprocess.run(["pgrep", "-a", "openbox"], capture_output=True, text=True).stdout.strip()
    raise Failure(f"no window manager on the virtual desktop (DISPLAY={os.environ.get('DISPLAY')}; {running})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--host", required=True)
    parser.add_argument("--probe")
    parser.add_argument("--service", help="ombrix-devservice, for scenarios against the local service")
    args = parser.parse_args()
    try:
        wait_for_window_manager()
        SCENARIOS[args.scenario](args)
    except Failure as failure:
        print(f"FAIL {args.scenario}: {failure}", file=sys.stderr)
        return 1
    print(f"PASS {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
