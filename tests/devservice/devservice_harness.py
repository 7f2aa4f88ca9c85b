"""Starts build/ombrix-devservice on a free port with a temporary data directory and talks to it
(HTTPS/HTTP through http.client, WebSocket through a small stdlib client)."""
import base64
import http.client
import json
import os
import resource
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

BINARY = os.environ.get("DEVSERVICE_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "ombrix-devservice"))


class Service:
    def __init__(self, *args, data_dir=None, plain=False, dev_mailbox=True, nofile=None):
        self.owns_dir = data_dir is None
        self.data_dir = data_dir or tempfile.mkdtemp(prefix="devservice-test-")
        self.plain = plain
        cmd = [BINARY, "--port", "0", "--data-dir", self.data_dir, "--seed", "7"]
        if plain:
            cmd.append("--plain-http")
        if dev_mailbox:
            cmd.append("--dev-mailbox")
        cmd += list(args)
        self.log_path = os.path.join(self.data_dir, "service.log")
        self.log = open(self.log_path, "ab")
        # `nofile`: the descriptor limit (soft and hard) the service starts with.
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))) if nofile else None
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.log, preexec_fn=limit)
        self.port = None
        self.ca = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline().decode()
            if not line:
                break
            if line.startswith("CA certificate: "):
                self.ca = line.split(": ", 1)[1].strip()
            if line.startswith("listening on "):
                self.port = int(line.rsplit("port ", 1)[1].rstrip(")\n"))
                break
        if self.port is None:
            self.proc.kill()
            raise RuntimeError("service did not start:\n" + open(self.log_path, errors="replace").read())
        # Keep draining stdout so the service never blocks on a full pipe.
        threading.Thread(target=self.proc.stdout.read, daemon=True).start()
        self.origin = ("http" if plain else "https") + "://localhost:%d" % self.port

    def ssl_context(self):
        ctx = ssl.create_default_context(cafile=self.ca)
        return ctx

    def connection(self, timeout=15, source=None):
        """`source`: the local address to connect from (any 127.x.y.z is this machine), as another client."""
        source_address = (source, 0) if source else None
        if self.plain:
            return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout, source_address=source_address)
        return http.client.HTTPSConnection("localhost", self.port, timeout=timeout, context=self.ssl_context(),
                                           source_address=source_address)

    def request(self, method, path, body=None, token=None, headers=None, raw_body=None, source=None):
        conn = self.connection(source=source)
        hdrs = dict(headers or {})
        data = raw_body
        if body is not None:
            data = json.dumps(body).encode()
            hdrs["Content-Type"] = "application/json"
        if token:
            hdrs["Authorization"] = "Bearer " + token
        try:
            conn.request(method, path, body=data, headers=hdrs)
            res = conn.getresponse()
            payload = res.read()
        finally:
            conn.close()
        ctype = res.getheader("Content-Type", "")
        parsed = json.loads(payload) if "json" in ctype and payload else payload
        return res.status, res, parsed

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, body=body if body is not None else {}, **kw)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        return self.proc.returncode

    def cleanup(self):
        self.stop()
        if self.owns_dir:
            shutil.rmtree(self.data_dir, ignore_errors=True)

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmRSS")

    def cpu_seconds(self):
        """User + system CPU time the service has used so far."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def log_text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()


def masked(data, mask):
    """XORs data with the repeated 4-byte mask (RFC 6455 client masking)."""
    if not data:
        return b""
    key = (mask * (len(data) // 4 + 1))[:len(data)]
    return (int.from_bytes(data, "big") ^ int.from_bytes(key, "big")).to_bytes(len(data), "big")


class WebSocketRefused(Exception):
    def __init__(self, status):
        super().__init__("handshake refused with HTTP %d" % status)
        self.status = status


class WebSocket:
    """Minimal RFC 6455 client: text frames, fragmentation, ping/pong, close."""

    def __init__(self, service, origin="own", path="/api/v1/ws/ticks", timeout=10, rcvbuf=None):
        """`rcvbuf`: a small receive buffer makes a client that does not read hold back the service sooner."""
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        raw.settimeout(timeout)
        raw.connect(("127.0.0.1", service.port))
        self.sock = raw if service.plain else service.ssl_context().wrap_socket(raw, server_hostname="localhost")
        key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET %s HTTP/1.1" % path, "Host: localhost:%d" % service.port, "Upgrade: websocket",
                 "Connection: Upgrade", "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
        if origin == "own":
            origin = service.origin
        if origin is not None:
            lines.append("Origin: " + origin)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed during handshake")
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        status = int(head.split(b" ", 2)[1])
        if status != 101:
            self.sock.close()
            raise WebSocketRefused(status)

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("connection closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def _frame(self):
        b1, b2 = self._read(2)
        length = b2 & 0x7F
        if length == 126:
            length = struct.unpack("!H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", self._read(8))[0]
        mask = self._read(4) if b2 & 0x80 else None
        data = self._read(length)
        if mask:
            data = bytes(c ^ mask[i % 4] for i, c in enumerate(data))
        return bool(b1 & 0x80), b1 & 0x0F, data

    def _send(self, opcode, data):
        header = bytes([0x80 | opcode])
        n = len(data)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", n)
        mask = os.urandom(4)
        self.sock.sendall(header + mask + masked(data, mask))

    def send_text(self, text):
        self._send(0x1, text.encode())

    def send_json(self, value):
        self.send_text(json.dumps(value))

    def recv_text(self):
        parts = []
        while True:
            fin, opcode, data = self._frame()
            if opcode == 0x9:
                self._send(0xA, data)
                continue
            if opcode == 0xA:
                continue
            if opcode == 0x8:
                raise ConnectionError("closed by server")
            parts.append(data)
            if fin:
                return b"".join(parts).decode()

    def recv_json(self):
        return json.loads(self.recv_text())

    def wait_for(self, predicate, timeout=10):
        """Returns the first message (parsed) for which predicate holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.1, deadline - time.monotonic()))
            msg = self.recv_json()
            if predicate(msg):
                return msg
        raise TimeoutError("no matching message")

    def close(self):
        try:
            self._send(0x8, struct.pack("!H", 1000))
        except OSError:
            pass
        self.sock.close()


INTERVALS = {"1m": 60, "3m": 180, "5m": 300, "15m": 900, "30m": 1800, "1h": 3600, "2h": 7200, "4h": 14400,
             "6h": 21600, "8h": 28800, "12h": 43200, "1d": 86400, "3d": 259200, "1w": 604800}


def candle_start(t, interval):
    length = INTERVALS[interval]
    offset = 345600 if interval == "1w" else 0
    return (t - offset) // length * length + offset


def series_problems(rows):
    """The client's candle series test: 1..1000 valid rows, consistent high/low, strictly increasing times."""
    problems = []
    if not isinstance(rows, list) or not 1 <= len(rows) <= 1000:
        return ["bad length %r" % (len(rows) if isinstance(rows, list) else rows)]
    last = None
    for r in rows:
        if not isinstance(r.get("time"), int):
            problems.append("time not an integer: %r" % r)
        for k in ("open", "high", "low", "close"):
            if not isinstance(r.get(k), (int, float)) or not r[k] > 0:
                problems.append("%s not positive: %r" % (k, r))
        if not isinstance(r.get("volume"), (int, float)) or r["volume"] < 0:
            problems.append("bad volume: %r" % r)
        if problems:
            break
        if r["high"] < max(r["open"], r["close"], r["low"]) or r["low"] > min(r["open"], r["close"]):
            problems.append("high/low inconsistent: %r" % r)
        if last is not None and r["time"] <= last:
            problems.append("time not increasing at %r" % r)
        last = r["time"]
    return problems


class ServiceTestCase(unittest.TestCase):
    service_args = ()
    plain = False

    @classmethod
    def setUpClass(cls):
        cls.service = Service(*cls.service_args, plain=cls.plain)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def captcha(self, service=None):
        service = service or self.service
        status, _, body = service.get("/api/auth/captcha")
        self.assertEqual(status, 200, body)
        status, _, answer = service.get("/api/dev/captcha?id=" + urllib.parse.quote(body["captcha_id"]))
        self.assertEqual(status, 200, answer)
        return body["captcha_id"], answer["answer"]

    def latest_code(self, email, service=None):
        service = service or self.service
        status, _, box = service.get("/api/dev/mailbox?email=" + urllib.parse.quote(email))
        self.assertEqual(status, 200, box)
        self.assertIsNotNone(box["latest"], "no mail for " + email)
        return box["latest"]["code"]
