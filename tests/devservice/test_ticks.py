"""Tick WebSocket protocol: pong, subscription replacement, the 300 cap, bad frames, origin check, kline items."""
import json
import time
import unittest

from devservice_harness import Service, ServiceTestCase, WebSocket, WebSocketRefused


def is_batch(msg):
    return isinstance(msg, list) and len(msg) > 0


class TickStream(ServiceTestCase):
    def open(self):
        ws = WebSocket(self.service)
        self.addCleanup(ws.close)
        return ws

    def subscribe(self, ws, symbols, klines=()):
        ws.send_json({"symbols": symbols, "klines": [{"symbol": s, "interval": i} for s, i in klines]})
        return ws.wait_for(lambda m: isinstance(m, dict) and m.get("type") == "subscribed")

    def test_pong_echoes_client_clock_and_gives_service_time(self):
        ws = self.open()
        ws.send_json({"ping": 1, "client_mono": 1234.5})
        pong = ws.wait_for(lambda m: isinstance(m, dict) and m.get("pong"))
        self.assertEqual(pong["client_mono"], 1234.5)
        self.assertIsInstance(pong["server_time"], float)
        self.assertLess(abs(pong["server_time"] - time.time()), 5)

    def test_ticker_items_carry_the_stream_fields(self):
        ws = self.open()
        self.subscribe(ws, ["BTCUSDT", "币安人生USDT"])
        batch = ws.wait_for(is_batch)
        self.assertEqual({i["symbol"] for i in batch}, {"BTCUSDT", "币安人生USDT"})
        for item in batch:
            for field in ("event_ms", "ts", "price", "changePct", "open24h", "quoteVolume", "high24h", "low24h"):
                self.assertIn(field, item)
            self.assertAlmostEqual(item["ts"], item["event_ms"] / 1000, places=3)
            self.assertLess(abs(item["ts"] - time.time()), 5)

    def test_subscription_replaces_the_previous_set(self):
        ws = self.open()
        self.subscribe(ws, ["BTCUSDT", "ETHUSDT"])
        ws.wait_for(is_batch)
        self.subscribe(ws, ["SOLUSDT"])
        # Every batch after the acknowledgement holds only the new set.
        for _ in range(3):
            batch = ws.wait_for(is_batch)
            self.assertEqual({i["symbol"] for i in batch}, {"SOLUSDT"})
        ack = self.subscribe(ws, [])
        self.assertEqual(ack["symbols"], 0)
        ws.send_json({"ping": 1, "client_mono": 1})
        # With nothing subscribed, the next message is the pong, not a batch.
        msg = ws.wait_for(lambda m: True)
        self.assertTrue(isinstance(msg, dict) and msg.get("pong"), msg)

    def test_sockets_with_different_subscriptions_get_their_own_batches(self):
        sets = [["BTCUSDT", "ETHUSDT"], ["BTCUSDT", "ETHUSDT"], ["ETHUSDT", "BTCUSDT"], ["XRPUSDT"]]
        sockets = [self.open() for _ in sets]
        for ws, symbols in zip(sockets, sets):
            self.subscribe(ws, symbols)
        for ws, symbols in zip(sockets, sets):
            for _ in range(2):
                batch = ws.wait_for(is_batch)
                self.assertEqual([i["symbol"] for i in batch], symbols)

    def test_subscription_is_capped_at_300_symbols(self):
        _, _, catalog = self.service.get("/api/symbols")
        symbols = [i["symbol"] for i in catalog["items"]][:320]
        self.assertEqual(len(symbols), 320)
        ws = self.open()
        ack = self.subscribe(ws, symbols + ["NOPEUSDT"])
        self.assertEqual((ack["symbols"], ack["truncated"]), (300, True))
        self.assertEqual(ack["ignored"], ["NOPEUSDT"])
        batch = ws.wait_for(is_batch)
        self.assertEqual({i["symbol"] for i in batch}, set(symbols[:300]))

    def test_bad_frames_are_ignored_and_the_socket_stays_usable(self):
        ws = self.open()
        for text in ("{not json", "[1, 2", "42", "null", json.dumps({"symbols": "BTCUSDT"}), json.dumps({"hello": 1})):
            ws.send_text(text)
        ws.send_json({"ping": 1, "client_mono": 7})
        pong = ws.wait_for(lambda m: isinstance(m, dict) and m.get("pong"))
        self.assertEqual(pong["client_mono"], 7)

    def test_kline_items_follow_the_live_candle(self):
        ws = self.open()
        self.subscribe(ws, ["ETHUSDT"], klines=[("ETHUSDT", "1m"), ("ETHUSDT", "1h"), ("ETHUSDT", "9x")])
        batch = ws.wait_for(lambda m: is_batch(m) and any(i.get("type") == "kline" for i in m))
        ticker = next(i for i in batch if i.get("type") != "kline")
        klines = {i["interval"]: i for i in batch if i.get("type") == "kline" and not i["closed"]}
        self.assertEqual(set(klines), {"1m", "1h"})
        for interval, k in klines.items():
            self.assertEqual(k["symbol"], "ETHUSDT")
            self.assertEqual(k["close"], ticker["price"])
            self.assertTrue(k["low"] <= k["close"] <= k["high"])
            self.assertEqual(k["time"] % (60 if interval == "1m" else 3600), 0)
            for field in ("open", "volume", "event_ms", "ts"):
                self.assertIn(field, k)

    def test_handshake_with_a_foreign_or_missing_origin_is_refused(self):
        for origin in ("https://evil.example", "http://localhost:%d" % self.service.port, "null", None):
            with self.subTest(origin=origin):
                with self.assertRaises(WebSocketRefused) as refused:
                    WebSocket(self.service, origin=origin)
                self.assertEqual(refused.exception.status, 403)
        ws = WebSocket(self.service, origin="https://127.0.0.1:%d" % self.service.port)
        ws.close()

    def test_unknown_websocket_path_is_refused(self):
        with self.assertRaises(WebSocketRefused) as refused:
            WebSocket(self.service, path="/api/v1/ws/other")
        self.assertEqual(refused.exception.status, 404)


class PlainTickStream(ServiceTestCase):
    plain = True

    def test_plain_mode_accepts_its_http_origin_only(self):
        ws = WebSocket(self.service)  # http://localhost:PORT
        ws.send_json({"ping": 1, "client_mono": 3})
        self.assertEqual(ws.wait_for(lambda m: isinstance(m, dict) and m.get("pong"))["client_mono"], 3)
        ws.close()
        with self.assertRaises(WebSocketRefused):
            WebSocket(self.service, origin="https://localhost:%d" % self.service.port)


if __name__ == "__main__":
    unittest.main()
