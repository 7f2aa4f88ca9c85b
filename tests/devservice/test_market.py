"""Market endpoints: catalog, tickers, candle series for every interval, paging, error answers, UI serving."""
import datetime
import os
import shutil
import tempfile
import time
import unittest

from devservice_harness import INTERVALS, Service, ServiceTestCase, candle_start, series_problems

SYMBOL_CHARS_OK = lambda base: 1 <= len(base) <= 28 and all(c.isalnum() for c in base)


class CatalogAndTickers(ServiceTestCase):
    def test_catalog_lists_usdt_perpetuals_with_unusual_names(self):
        status, _, body = self.service.get("/api/symbols")
        self.assertEqual(status, 200)
        items = body["items"]
        self.assertGreaterEqual(len(items), 250)
        symbols = [i["symbol"] for i in items]
        self.assertEqual(len(symbols), len(set(symbols)))
        for item in items:
            sym = item["symbol"]
            self.assertTrue(sym.endswith("USDT") and sym == sym.upper(), sym)
            self.assertTrue(SYMBOL_CHARS_OK(sym[:-4]), sym)
            self.assertEqual(item["base_asset"], sym[:-4])
            self.assertTrue(item["name"])
            self.assertEqual(item["status"], "TRADING")
            self.assertGreater(item["price"], 0)
        self.assertIn("1000PEPEUSDT", symbols)
        self.assertTrue(any(not s[:-4].isascii() for s in symbols), "a non-Latin base asset")
        self.assertTrue(any(s[0].isdigit() for s in symbols))

    def test_ticker_record_fields_and_data_status(self):
        status, _, t = self.service.get("/api/ticker?symbol=BTCUSDT")
        self.assertEqual(status, 200)
        for field in ("price", "changePct", "open24h", "high24h", "low24h", "high", "low", "quoteVolume",
                      "event_ms", "ts", "data_at", "status", "age_seconds", "data_status"):
            self.assertIn(field, t)
        self.assertTrue(t["low24h"] <= t["price"] <= t["high24h"])
        self.assertAlmostEqual(t["changePct"], (t["price"] - t["open24h"]) / t["open24h"] * 100, places=3)
        ds = t["data_status"]
        self.assertEqual(ds["contract_version"], 1)
        self.assertEqual(ds["state"], "ready")
        self.assertLessEqual(ds["fresh_seconds"], ds["max_age_seconds"])
        self.assertIsInstance(ds["reason_codes"], list)
        self.assertGreater(t["quoteVolume"], 1e8)  # BTC trades billions a day

    def test_prices_move(self):
        _, _, first = self.service.get("/api/ticker?symbol=ETHUSDT")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            _, _, later = self.service.get("/api/ticker?symbol=ETHUSDT")
            if later["event_ms"] > first["event_ms"]:
                return
            time.sleep(0.05)
        self.fail("no new tick within 5 s")

    def test_tickers_batch_skips_unknown_and_gainers_are_sorted(self):
        status, _, rows = self.service.get("/api/tickers?symbols=BTCUSDT,ETHUSDT,NOPEUSDT,BTCUSDT")
        self.assertEqual(status, 200)
        self.assertEqual([r["symbol"] for r in rows], ["BTCUSDT", "ETHUSDT"])
        status, _, ranks = self.service.get("/api/gainers")
        self.assertEqual(status, 200)
        ups = [r["changePct"] for r in ranks["gainers"]]
        downs = [r["changePct"] for r in ranks["losers"]]
        self.assertEqual(ups, sorted(ups, reverse=True))
        self.assertEqual(downs, sorted(downs))
        self.assertGreaterEqual(min(ups), max(downs))

    def test_tickers_cap_counts_distinct_symbols(self):
        names = [s["symbol"] for s in self.service.get("/api/symbols")[2]["items"] if s["symbol"].isascii()]
        # Repeats do not count: a long list of the same few symbols is fine, 101 distinct ones are not.
        repeated = ",".join(names[:100] + ["BTCUSDT", "ETHUSDT"] * 600)
        status, _, rows = self.service.get("/api/tickers?symbols=" + repeated)
        self.assertEqual((status, [r["symbol"] for r in rows]), (200, names[:100]))
        status, _, body = self.service.get("/api/tickers?symbols=" + ",".join(names[:101] + ["BTCUSDT"] * 1000))
        self.assertEqual(status, 400, body)

    def test_fear_greed(self):
        status, _, fg = self.service.get("/api/fear-greed")
        self.assertEqual(status, 200)
        self.assertTrue(0 <= fg["value"] <= 100)
        for past in ("yesterday", "last_week"):
            self.assertIn("value", fg[past])
            self.assertIn("classification", fg[past])


class Candles(ServiceTestCase):
    def klines(self, query):
        status, _, rows = self.service.get("/api/klines?" + query)
        self.assertEqual(status, 200, rows)
        return rows

    def test_every_interval_passes_the_series_test(self):
        for interval, length in INTERVALS.items():
            with self.subTest(interval=interval):
                rows = self.klines("symbol=SOLUSDT&interval=%s&limit=1000" % interval)
                self.assertEqual(series_problems(rows), [])
                # History begins in 2017, which limits the longest intervals.
                expected = 1000 if length * 1000 < time.time() - 1483228800 else (time.time() - 1483228800) // length
                self.assertGreaterEqual(len(rows), min(1000, expected))
                for r in rows:
                    self.assertEqual(candle_start(r["time"], interval), r["time"])
                times = [r["time"] for r in rows]
                self.assertTrue(all(b - a == length for a, b in zip(times, times[1:])), "gap in " + interval)
                self.assertLessEqual(rows[-1]["time"], time.time())
                self.assertGreater(rows[-1]["time"] + length, time.time() - 2)

    def test_weeks_start_on_monday_utc(self):
        for r in self.klines("symbol=BTCUSDT&interval=1w&limit=20"):
            day = datetime.datetime.fromtimestamp(r["time"], datetime.timezone.utc)
            self.assertEqual((day.weekday(), day.hour, day.minute), (0, 0, 0))

    def test_last_candle_close_is_the_last_tick(self):
        # A tick may land between the two calls; retry until both belong to the same tick.
        for _ in range(20):
            _, _, before = self.service.get("/api/ticker?symbol=1000PEPEUSDT")
            rows = {i: self.klines("symbol=1000PEPEUSDT&interval=%s&limit=2" % i)[-1] for i in ("1m", "1h", "1w")}
            _, _, after = self.service.get("/api/ticker?symbol=1000PEPEUSDT")
            if before["event_ms"] == after["event_ms"]:
                for interval, last in rows.items():
                    self.assertEqual(last["close"], after["price"], interval)
                    self.assertTrue(last["low"] <= after["price"] <= last["high"])
                return
        self.fail("ticks too fast to compare")

    def test_paging_with_before_has_no_gap_or_overlap(self):
        for interval in ("1m", "15m", "4h", "1d", "1w"):
            with self.subTest(interval=interval):
                length = INTERVALS[interval]
                newest = self.klines("symbol=ETHUSDT&interval=%s&limit=200" % interval)
                older = self.klines("symbol=ETHUSDT&interval=%s&limit=200&before=%d" % (interval, newest[0]["time"]))
                self.assertEqual(len(older), 200)
                self.assertEqual(older[-1]["time"] + length, newest[0]["time"])
                # Continuity across the page boundary, and the same history when asked again or in one go.
                self.assertEqual(older[-1]["close"], newest[0]["open"])
                again = self.klines("symbol=ETHUSDT&interval=%s&limit=200&before=%d" % (interval, newest[0]["time"]))
                self.assertEqual(again, older)
                # One request for both pages, ending before the live candle (which may have moved meanwhile).
                whole = self.klines("symbol=ETHUSDT&interval=%s&limit=399&before=%d" % (interval, newest[-1]["time"]))
                self.assertEqual(whole, older + newest[:-1])
                # A `before` inside a candle keeps that candle (its open time is earlier).
                inside = self.klines("symbol=ETHUSDT&interval=%s&limit=1&before=%d" % (interval, newest[0]["time"] + 1))
                self.assertEqual(inside[0]["time"], newest[0]["time"])

    def test_paging_stops_at_the_start_of_history(self):
        rows = self.klines("symbol=BTCUSDT&interval=1w&limit=1000&before=1500000000")
        self.assertEqual(series_problems(rows), [])
        self.assertGreaterEqual(rows[0]["time"], 1483228800 - 7 * 86400)
        status, _, empty = self.service.get("/api/klines?symbol=BTCUSDT&interval=1d&before=1400000000")
        self.assertEqual((status, empty), (200, []))

    def test_history_is_deterministic_across_restarts_with_the_same_seed(self):
        query = "/api/klines?symbol=DOGEUSDT&interval=1h&limit=50&before=1700000000"
        other = Service()
        try:
            self.assertEqual(self.service.get(query)[2], other.get(query)[2])
        finally:
            other.cleanup()


class BadInput(ServiceTestCase):
    CASES = [
        ("GET", "/api/klines?symbol=BTCUSDT&interval=7m", 400),
        ("GET", "/api/klines?symbol=BTCUSDT", 400),
        ("GET", "/api/klines?symbol=BTCUSDT&interval=1h&limit=abc", 400),
        ("GET", "/api/klines?symbol=BTCUSDT&interval=1h&limit=0", 400),
        ("GET", "/api/klines?symbol=BTCUSDT&interval=1h&before=-5", 400),
        ("GET", "/api/klines?symbol=NOPEUSDT&interval=1h", 400),
        ("GET", "/api/klines?symbol=btcusdt&interval=1h", 400),
        ("GET", "/api/ticker?symbol=NOPEUSDT", 404),
        ("GET", "/api/ticker", 400),
        ("GET", "/api/tickers", 400),
        ("GET", "/api/no-such-endpoint", 404),
        ("DELETE", "/api/symbols", 405),
        ("GET", "/api/favorites", 401),
    ]

    def assert_still_serving(self):
        status, _, t = self.service.get("/api/ticker?symbol=BTCUSDT")
        self.assertEqual(status, 200)

    def test_clear_errors_with_detail(self):
        for method, path, expected in self.CASES:
            with self.subTest(path=path):
                status, _, body = self.service.request(method, path)
                self.assertEqual(status, expected, body)
                detail = body["detail"]
                message = detail if isinstance(detail, str) else detail["message"]
                self.assertTrue(message)
        self.assert_still_serving()

    def test_limit_above_maximum_is_capped(self):
        status, _, rows = self.service.get("/api/klines?symbol=BTCUSDT&interval=1m&limit=5000")
        self.assertEqual((status, len(rows)), (200, 1000))

    def test_bad_json_and_oversized_body(self):
        status, _, body = self.service.request("POST", "/api/auth/login", raw_body=b"{not json",
                                               headers={"Content-Type": "application/json"})
        self.assertEqual(status, 400)
        self.assertEqual(body["detail"]["code"], "BAD_JSON")
        status, _, body = self.service.request("POST", "/api/auth/login", raw_body=b"[1,2]",
                                               headers={"Content-Type": "application/json"})
        self.assertEqual(status, 400)
        status, _, body = self.service.request("POST", "/api/auth/login", raw_body=b"x" * (200 * 1024),
                                               headers={"Content-Type": "application/json"})
        self.assertEqual(status, 413)
        self.assertEqual(body["detail"]["code"], "BODY_TOO_LARGE")
        status, _, _ = self.service.get("/api/ticker?symbol=BTCUSDT", headers={"X-Big": "y" * (40 * 1024)})
        self.assertEqual(status, 431)
        self.assert_still_serving()


class InterfaceFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ui = tempfile.mkdtemp(prefix="devservice-ui-")
        os.makedirs(os.path.join(cls.ui, "assets"))
        with open(os.path.join(cls.ui, "index.html"), "w") as f:
            f.write("<!doctype html><title>ombrix</title>")
        with open(os.path.join(cls.ui, "assets", "app-1234.js"), "w") as f:
            f.write("console.log(1)")
        cls.service = Service("--ui-dir", cls.ui, plain=True)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()
        shutil.rmtree(cls.ui, ignore_errors=True)

    def test_index_assets_and_fallback_carry_the_policy(self):
        for path, ctype, needle in [("/", "text/html", b"ombrix"), ("/market/BTCUSDT", "text/html", b"ombrix"),
                                    ("/assets/app-1234.js", "text/javascript", b"console")]:
            with self.subTest(path=path):
                status, res, body = self.service.get(path)
                self.assertEqual(status, 200)
                self.assertTrue(res.getheader("Content-Type").startswith(ctype))
                self.assertIn(needle, body)
                csp = res.getheader("Content-Security-Policy")
                self.assertIn("default-src 'self'", csp)
                self.assertIn("ws://localhost:%d" % self.service.port, csp)
                self.assertIn("object-src 'none'", csp)

    def test_paths_cannot_leave_the_interface_directory(self):
        for path in ("/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/.hidden"):
            with self.subTest(path=path):
                status, _, body = self.service.get(path)
                self.assertNotIn(b"root:", body if isinstance(body, bytes) else b"")

    def test_unknown_api_path_is_json_404(self):
        status, res, body = self.service.get("/api/nothing-here")
        self.assertEqual(status, 404)
        self.assertIn("detail", body)


if __name__ == "__main__":
    unittest.main()


class ServerSetup(unittest.TestCase):
    def test_tls_material_is_generated_once_and_covers_both_loopback_names(self):
        import socket
        import ssl
        first = Service()
        try:
            with open(first.ca, "rb") as f:
                ca_before = f.read()
            for name in ("localhost", "127.0.0.1"):
                with socket.create_connection(("127.0.0.1", first.port), timeout=10) as raw:
                    with first.ssl_context().wrap_socket(raw, server_hostname=name) as tls:
                        self.assertTrue(tls.getpeercert())
            first.stop()
            again = Service(data_dir=first.data_dir)
            again.stop()
            with open(again.ca, "rb") as f:
                self.assertEqual(f.read(), ca_before)
            self.assertEqual(oct(os.stat(os.path.join(first.data_dir, "server.key")).st_mode & 0o777), "0o600")
        finally:
            first.cleanup()

    def test_help_lists_the_switches(self):
        import subprocess
        from devservice_harness import BINARY
        res = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(res.returncode, 0)
        for switch in ("--port", "--data-dir", "--tls-dir", "--seed", "--plain-http", "--dev-mailbox", "--ui-dir"):
            self.assertIn(switch, res.stdout)
        res = subprocess.run([BINARY, "--no-such-switch"], capture_output=True, text=True, timeout=10)
        self.assertEqual(res.returncode, 2)
