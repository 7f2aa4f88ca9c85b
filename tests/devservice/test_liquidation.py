"""Liquidation maps of the local service: views in exactly the shape the client's decoder accepts, bands
at leverage distances that move with the price, revisions and unchanged answers, the same history under
the same seed, the exchange catalog, the demand notice, clean refusals, and the development switch that
serves damaged views."""
import base64
import math
import struct
import time
import unittest
import urllib.parse

from devservice_harness import Service

SOURCES = ["binance", "okx", "bybit", "gate", "bitget"]


def map_path(symbol="BTCUSDT", window="24h", source="binance", **extra):
    query = {"symbol": symbol, "window": window, "cols": 480, "rows": 220, "source": source, **extra}
    return "/api/market/liquidation/map?" + urllib.parse.urlencode(query)


def decode(view):
    heat = base64.b64decode(view["heat_u8"], validate=True)
    raw = base64.b64decode(view["notional_f32le"], validate=True)
    notional = struct.unpack("<%df" % (len(raw) // 4), raw)
    return heat, notional


def assert_decodable(test, view):
    cols, rows = view["cols"], view["rows"]
    test.assertTrue(1 <= cols <= 720 and 1 <= rows <= 300)
    test.assertEqual(len(view["time_ms"]), cols)
    test.assertEqual(len(view["price_edges"]), rows + 1)
    test.assertEqual(len(view["mark_prices"]), cols)
    test.assertEqual(len(view["heat_u8"]), 4 * math.ceil(cols * rows / 3))
    test.assertEqual(len(view["notional_f32le"]), 4 * math.ceil(cols * rows * 4 / 3))
    times, edges = view["time_ms"], view["price_edges"]
    test.assertTrue(all(b > a for a, b in zip(times, times[1:])))
    test.assertTrue(all(e > 0 for e in edges) and all(b < a for a, b in zip(edges, edges[1:])))
    test.assertTrue(all(m > 0 and math.isfinite(m) for m in view["mark_prices"]))
    heat, notional = decode(view)
    test.assertEqual(len(heat), cols * rows)
    test.assertTrue(all(math.isfinite(v) and v >= 0 for v in notional))
    test.assertRegex(view["view_revision"], r"^[0-9a-f]{32}$")
    return heat, notional


def band_of(edges, price):
    for r in range(len(edges) - 1):
        if edges[r + 1] <= price <= edges[r]:
            return r
    return None


class LiquidationMap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(plain=True)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def get_map(self, **kw):
        status, _, body = self.service.get(map_path(**kw))
        self.assertEqual(status, 200, body)
        return body

    def test_the_day_view_is_the_largest_grid_in_the_decoder_format(self):
        view = self.get_map()
        self.assertEqual((view["cols"], view["rows"]), (720, 300))
        self.assertEqual((view["source"], view["symbol"], view["window"], view["requested_window"]), ("binance", "BTCUSDT", "24h", "24h"))
        heat, notional = assert_decodable(self, view)
        self.assertEqual(view["sample_every_ms"], 120000)
        self.assertTrue(all(b - a == 120000 for a, b in zip(view["time_ms"], view["time_ms"][1:])))
        self.assertLessEqual(view["time_ms"][-1], view["observed_ms"])
        self.assertGreater(view["time_ms"][-1] + 120000, view["asof_ms"])
        self.assertEqual(view["view_to_ms"], view["time_ms"][-1] + 120000)
        self.assertGreater(max(heat), 200)
        self.assertTrue(any(v > 0 for v in notional))
        self.assertEqual(view["status"], "ready")
        for window, cols in [("6h", 360), ("3d", 432), ("7d", 672)]:
            with self.subTest(window):
                other = self.get_map(window=window)
                self.assertEqual(other["cols"], cols)
                assert_decodable(self, other)

    def test_bands_sit_at_leverage_distances_and_never_where_the_price_traded(self):
        view = self.get_map(symbol="ETHUSDT", window="6h")
        heat, _ = decode(view)
        rows, edges = view["rows"], view["price_edges"]
        for c, mark in enumerate(view["mark_prices"]):
            band = band_of(edges, mark)
            self.assertEqual(heat[c * rows + band], 0, "column %d holds liquidations at its own price" % c)
        last = view["cols"] - 1
        column = heat[last * rows:(last + 1) * rows]
        mark = view["mark_prices"][last]
        # The heat scale is shared by the whole view, so the newest column's own strongest bands are
        # measured against its own peak.
        peak = max(column)
        self.assertGreater(peak, 0, "the newest column holds liquidation levels")
        strong = [r for r in range(rows) if column[r] >= peak * 0.5]
        distances = [abs((edges[r] + edges[r + 1]) / 2 - mark) / mark for r in strong]
        # Positions sit between 100x (under 1 %) and 5x (20 %); the price may have come close to a few.
        self.assertTrue(all(d < 0.25 for d in distances))
        self.assertGreater(sum(1 for d in distances if d > 0.003), 0.8 * len(distances))
        upper, lower = view["clusters"]["upper"], view["clusters"]["lower"]
        self.assertGreater(upper["from"], view["mark_price"] * 0.999)
        self.assertLess(lower["to"], view["mark_price"] * 1.001)
        self.assertGreater(upper["distance_pct"], 0)
        self.assertLess(lower["distance_pct"], 0)
        self.assertTrue(0 < upper["strength"] <= 1 and upper["estimated_notional_usdt"] > 0)

    def test_bands_follow_the_price(self):
        view = self.get_map(symbol="SOLUSDT", window="7d")
        heat, _ = decode(view)
        rows, edges, marks = view["rows"], view["price_edges"], view["mark_prices"]
        nearest_above = []
        for c in range(100, view["cols"], 40):
            column = heat[c * rows:(c + 1) * rows]
            peak = max(column)
            # The strongest band of every column lies at a leverage distance from that column's price.
            r = column.index(peak)
            middle = (edges[r] + edges[r + 1]) / 2
            self.assertTrue(0.001 < abs(middle - marks[c]) / marks[c] < 0.25, "column %d" % c)
            above = [(edges[r] + edges[r + 1]) / 2 for r in range(rows) if column[r] >= 60 and edges[r + 1] > marks[c]]
            if above:
                nearest_above.append((marks[c], min(above)))
        # As the price moves, the nearest band above moves with it.
        self.assertGreater(len(nearest_above), 5)
        self.assertGreater(len({round(band, 6) for _, band in nearest_above}), len(nearest_above) // 2)
        for mark, band in nearest_above:
            self.assertTrue(0 < (band - mark) / mark < 0.12)

    def test_a_known_revision_is_answered_unchanged(self):
        first = self.get_map(symbol="XRPUSDT", window="6h")
        again = self.get_map(symbol="XRPUSDT", window="6h", version=first["view_revision"])
        if not again.get("unchanged"):  # a new column started in between
            again = self.get_map(symbol="XRPUSDT", window="6h", version=again["view_revision"])
        self.assertEqual(again["unchanged"], True)
        self.assertNotIn("heat_u8", again)
        self.assertEqual((again["source"], again["symbol"]), ("binance", "XRPUSDT"))
        other = self.get_map(symbol="XRPUSDT", window="6h", version="f" * 32)
        self.assertIn("heat_u8", other)

    def test_a_range_without_history_is_served_shorter(self):
        view = self.get_map(source="gate", window="7d")
        self.assertEqual((view["window"], view["requested_window"]), ("3d", "7d"))
        self.assertNotIn("7d", view["available_windows"])
        assert_decodable(self, view)

    def test_the_catalog_lists_covered_symbols_with_their_status(self):
        for source in SOURCES:
            with self.subTest(source):
                status, _, body = self.service.get("/api/market/liquidation/catalog?source=" + source)
                self.assertEqual(status, 200)
                statuses = {item["symbol"]: item["status"] for item in body["items"]}
                self.assertEqual(statuses["BTCUSDT"], "ready")
                self.assertEqual(body["eligible"], len(statuses))
                self.assertEqual(body["ready"], sum(1 for s in statuses.values() if s == "ready"))
                self.assertLessEqual(set(statuses.values()), {"ready", "partial", "warming", "delayed"})
        status, _, body = self.service.get("/api/market/liquidation/catalog?source=gate")
        listed = {item["symbol"] for item in body["items"]}
        status, _, symbols = self.service.get("/api/symbols")
        missing = next(item["symbol"] for item in symbols["items"] if item["symbol"] not in listed)
        view = self.get_map(source="gate", symbol=missing)
        self.assertEqual(view["status"], "unsupported")
        self.assertNotIn("heat_u8", view)
        self.assertTrue(view["reason"])
        warming = next((item["symbol"] for item in body["items"] if item["status"] == "warming"), None)
        if warming:
            self.assertNotIn("heat_u8", self.get_map(source="gate", symbol=warming))

    def test_demand_is_accepted(self):
        status, _, body = self.service.post("/api/market/liquidation/demand", {"symbol": "BTCUSDT", "source": "okx"})
        self.assertEqual(status, 200)
        self.assertEqual(body["accepted"], True)
        for bad in [{"source": "okx"}, {"symbol": "BTCUSDT", "source": "kraken"}, {"symbol": "NOPEUSDT", "source": "okx"}]:
            with self.subTest(bad):
                status, _, _ = self.service.post("/api/market/liquidation/demand", bad)
                self.assertIn(status, (400, 404))

    def test_bad_requests_are_refused(self):
        cases = [
            (map_path(source="kraken"), 400),
            (map_path(symbol="NOPEUSDT"), 404),
            (map_path(symbol="btcusdt"), 400),
            (map_path(window="1h"), 400),
            (map_path(cols=999), 400),
            (map_path(rows="x"), 400),
            ("/api/market/liquidation/catalog?source=kraken", 400),
        ]
        for path, expected in cases:
            with self.subTest(path):
                status, _, body = self.service.get(path)
                self.assertEqual(status, expected, body)
                self.assertIn("detail", body)

    def test_damaged_views_in_development(self):
        def damage(mode):
            status, _, body = self.service.post(
                "/api/dev/liquidation/damage", {"source": "bybit", "symbol": "BTCUSDT", "window": "6h", "mode": mode})
            self.assertEqual(status, 200, body)

        clean = self.get_map(source="bybit", window="6h")
        damage("truncated")
        view = self.get_map(source="bybit", window="6h", version=clean["view_revision"])
        self.assertEqual(len(view["heat_u8"]), len(clean["heat_u8"]) - 1)
        damage("nan")
        _, notional = decode(self.get_map(source="bybit", window="6h"))
        self.assertTrue(math.isnan(notional[0]))
        damage("dims")
        self.assertEqual(self.get_map(source="bybit", window="6h")["cols"], clean["cols"] + 1)
        damage("off")
        assert_decodable(self, self.get_map(source="bybit", window="6h"))
        status, _, _ = self.service.post("/api/dev/liquidation/damage", {"source": "bybit", "symbol": "BTCUSDT", "window": "6h", "mode": "melt"})
        self.assertEqual(status, 400)


class SameSeed(unittest.TestCase):
    def get_ok(self, service, path):
        status, _, body = service.get(path)
        self.assertEqual(status, 200)
        return body

    def test_the_same_seed_gives_the_same_history(self):
        first, second = Service(plain=True, dev_mailbox=False), Service(plain=True, dev_mailbox=False)
        try:
            # The newest column follows the live price and the price bands are laid around it, so two
            # services started a moment apart answer for bands shifted by a hair of a band: ask again until
            # both answer for the same columns; then the history must agree cell for cell where the bands
            # agree, and column by column where they moved (positions near a band edge change cells).
            for _ in range(10):
                a, b = (self.get_ok(service, map_path(window="7d")) for service in (first, second))
                if a["time_ms"][0] == b["time_ms"][0]:
                    break
                time.sleep(0.2)
            self.assertEqual(a["time_ms"][:600], b["time_ms"][:600])
            rows = a["rows"]
            _, notional_a = decode(a)
            _, notional_b = decode(b)
            if a["price_edges"] == b["price_edges"]:
                self.assertEqual(notional_a[: 600 * rows], notional_b[: 600 * rows])
            else:
                band = abs(a["price_edges"][0] - a["price_edges"][1])
                shift = max(abs(x - y) for x, y in zip(a["price_edges"], b["price_edges"]))
                self.assertLess(shift, band * 0.01, "the bands moved by more than the live price's drift")
                for column in range(600):
                    total_a = sum(notional_a[column * rows:(column + 1) * rows])
                    total_b = sum(notional_b[column * rows:(column + 1) * rows])
                    self.assertAlmostEqual(total_a, total_b, delta=max(total_a, total_b) * 0.02 + 1)
            status, _, _ = first.post("/api/dev/liquidation/damage", {"source": "okx", "symbol": "BTCUSDT", "window": "6h", "mode": "nan"})
            self.assertEqual(status, 404)
        finally:
            first.cleanup()
            second.cleanup()


if __name__ == "__main__":
    unittest.main()
