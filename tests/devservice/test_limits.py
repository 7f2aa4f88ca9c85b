"""Abuse of the local service's connections: request framing that could hide a second request, per-connection
buffers that a client could grow (chunk extensions, trailers, WebSocket replies, silent tick readers), and
more idle connections than descriptors. Bounds are checked as behaviour (a refusal, a dropped connection,
memory that stays within a generous margin), never as tight timings."""
import json
import socket
import time
import unittest

from devservice_harness import Service, ServiceTestCase, WebSocket

MIB = 1024 * 1024
RSS_MIB = 1024  # /proc reports RSS in KiB


def exchange(service, raw, timeout=10):
    """Sends raw bytes on a fresh plain connection and reads until the service closes it (or the timeout)."""
    sock = socket.create_connection(("127.0.0.1", service.port), timeout=timeout)
    try:
        sock.sendall(raw)
        data = b""
        while True:
            try:
                chunk = sock.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            data += chunk
        return data
    finally:
        sock.close()


def statuses(data):
    return [int(line.split(b" ")[1]) for line in data.split(b"\r\n") if line.startswith(b"HTTP/1.")]


def send_until_dropped(sock, pieces, budget_bytes):
    """Sends the pieces produced by `pieces()` until the service drops the connection; returns bytes sent,
    or None when the budget ran out first."""
    sent = 0
    while sent < budget_bytes:
        piece = pieces()
        try:
            sock.sendall(piece)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            return sent
        sent += len(piece)
    return None


class RequestFraming(ServiceTestCase):
    plain = True

    def test_http11_needs_exactly_one_host(self):
        cases = [(b"GET /api/ticker?symbol=BTCUSDT HTTP/1.1\r\nConnection: close\r\n\r\n", 400),
                 (b"GET /api/ticker?symbol=BTCUSDT HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n", 400),
                 (b"GET /api/ticker?symbol=BTCUSDT HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 200),
                 (b"GET /api/ticker?symbol=BTCUSDT HTTP/1.0\r\n\r\n", 200)]
        for raw, expected in cases:
            with self.subTest(request=raw.split(b"\r\n")[1:3]):
                self.assertEqual(statuses(exchange(self.service, raw)), [expected])

    def test_transfer_codings_other_than_chunked_are_refused_without_reading_the_body_as_a_request(self):
        hidden = b"GET /api/auth/me HTTP/1.1\r\nHost: localhost\r\n\r\n"
        body = b"%x\r\n%s\r\n0\r\n\r\n" % (len(hidden), hidden)
        cases = [b"Transfer-Encoding: chunked, identity", b"Transfer-Encoding: identity",
                 b"Transfer-Encoding: gzip, chunked",
                 b"Transfer-Encoding: chunked\r\nContent-Length: %d" % len(body),
                 b"Transfer-Encoding: chunked\r\nTransfer-Encoding: identity"]
        for framing in cases:
            with self.subTest(framing=framing):
                raw = (b"POST /api/auth/logout HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n" +
                       framing + b"\r\n\r\n" + body)
                data = exchange(self.service, raw)
                self.assertEqual(statuses(data), [400], data[:300])
        # Plain chunked bodies keep working.
        payload = json.dumps({"device_id": "d"}).encode()
        raw = (b"POST /api/auth/logout HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
               b"%x\r\n%s\r\n0\r\n\r\n" % (len(payload), payload))
        self.assertEqual(statuses(exchange(self.service, raw)), [200])

    def test_endless_chunk_extensions_and_trailers_drop_the_connection(self):
        head = b"POST /api/auth/logout HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
        cases = {"chunk extension": head + b"5;ext=", "trailer": head + b"2\r\n{}\r\n0\r\nX-Trailer: "}
        for name, start in cases.items():
            with self.subTest(case=name):
                rss_before = self.service.rss_kb()
                sock = socket.create_connection(("127.0.0.1", self.service.port), timeout=10)
                try:
                    sock.sendall(start)
                    filler = b"a" * 65536
                    sent = send_until_dropped(sock, lambda: filler, 200 * MIB)
                    answer = b""
                    try:
                        answer = sock.recv(65536)
                    except OSError:
                        pass
                finally:
                    sock.close()
                self.assertIsNotNone(sent, "the service kept reading an endless " + name)
                self.assertLess(sent, 16 * MIB)
                if answer:
                    self.assertEqual(statuses(answer), [400])
                self.assertLess(self.service.rss_kb() - rss_before, 32 * RSS_MIB)
        self.assertEqual(self.service.get("/api/ticker?symbol=BTCUSDT")[0], 200)


class WebSocketBuffers(ServiceTestCase):
    plain = True

    def test_ping_fields_are_echoed_only_when_small(self):
        ws = WebSocket(self.service)
        self.addCleanup(ws.close)
        for sent, echoed in [(1234.5, 1234.5), ("k" * 64, "k" * 64), ("k" * 65, None), ({"a": [1] * 1000}, None)]:
            with self.subTest(sent=str(sent)[:20]):
                ws.send_json({"ping": 1, "client_mono": sent})
                pong = ws.wait_for(lambda m: isinstance(m, dict) and m.get("pong"))
                self.assertEqual(pong["client_mono"], echoed)

    def fresh_service(self):
        """A service of its own: memory freed by an earlier test would hide growth."""
        service = Service(plain=True)
        self.addCleanup(service.cleanup)
        return service

    def test_large_pings_from_a_client_that_never_reads_do_not_grow_memory(self):
        service = self.fresh_service()
        rss_before = service.rss_kb()
        ws = WebSocket(service, rcvbuf=4096)
        self.addCleanup(ws.close)
        ping = json.dumps({"ping": 1, "client_mono": "x" * 60000})
        for _ in range(1500):  # ~90 MB of echo requests
            try:
                ws.send_text(ping)
            except OSError:
                break
        time.sleep(1)
        self.assertLess(service.rss_kb() - rss_before, 40 * RSS_MIB)

    def test_a_client_that_lets_replies_pile_up_is_dropped(self):
        ws = WebSocket(self.service, rcvbuf=4096)
        self.addCleanup(ws.close)
        # Each subscription is acknowledged; the acknowledgement lists up to 20 unknown symbols.
        message = json.dumps({"symbols": ["NOPE%02dXXXXXXXXXXXXXXXXXXXXXXXXUSDT" % i for i in range(20)]})
        sent = 0
        dropped = False
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and sent < 64 * MIB:
            try:
                ws.send_text(message)
            except OSError:
                dropped = True
                break
            sent += len(message)
        self.assertTrue(dropped, "still connected after %d bytes of subscriptions" % sent)
        self.assertIn("reason=reply_queue_full", self.service.log_text())

    def test_silent_tick_readers_are_bounded_then_dropped(self):
        service = self.fresh_service()
        names = [s["symbol"] for s in service.get("/api/symbols")[2]["items"]]
        rss_before = service.rss_kb()
        readers = []
        for i in range(12):
            ws = WebSocket(service, rcvbuf=4096)
            self.addCleanup(ws.close)
            # Different sets, so no two readers share their batches.
            ws.send_json({"symbols": names[i:i + 300],
                          "klines": [{"symbol": n, "interval": "1m"} for n in names[i:i + 16]]})
            readers.append(ws)
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and "reason=write_stalled" not in service.log_text():
            self.assertLess(service.rss_kb() - rss_before, 120 * RSS_MIB)
            time.sleep(1)
        self.assertIn("reason=write_stalled", service.log_text())
        self.assertLess(service.rss_kb() - rss_before, 120 * RSS_MIB)


class ConnectionCap(unittest.TestCase):
    def test_more_idle_connections_than_descriptors_neither_spin_nor_stop_the_service(self):
        service = Service(plain=True, nofile=256)
        self.addCleanup(service.cleanup)
        held = []
        try:
            for _ in range(400):
                try:
                    held.append(socket.create_connection(("127.0.0.1", service.port), timeout=5))
                except OSError:
                    break
            time.sleep(0.5)
            cpu_before = service.cpu_seconds()
            time.sleep(3)
            # Spinning on failed accepts would burn about one core (3 s of CPU); idle is near 0.
            self.assertLess(service.cpu_seconds() - cpu_before, 1.5)
            self.assertIsNone(service.proc.poll())
        finally:
            for sock in held:
                sock.close()
        deadline = time.monotonic() + 15
        status = None
        while time.monotonic() < deadline and status != 200:
            try:
                status = service.get("/api/ticker?symbol=BTCUSDT")[0]
            except OSError:
                time.sleep(0.2)
        self.assertEqual(status, 200)
        self.assertIn("event=connection_refused", service.log_text())


if __name__ == "__main__":
    unittest.main()
