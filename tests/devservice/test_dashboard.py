"""Public dashboard of the local service: every known channel with a version, channels the client holds
left out, sub-channels equal to their parent's member, clean rejection of bad input, macro events on the
coming days, the news archive's cursor, the news detail and the coin logo table."""
import datetime
import json
import re
import unittest
import urllib.parse

from devservice_harness import Service
from test_panjie import register

ALL_CHANNELS = ["feeds", "market", "news", "smart", "sparks", "ranks", "fear", "news.crypto", "news.macro",
                "news.archive", "smart.home", "smart.discoveries.60", "smart.discoveries.240",
                "smart.discoveries.1440", "smart.feeds.important", "smart.feeds.latest", "ranks.verified"]


def dashboard_path(channels, versions=None):
    path = "/api/v1/public-dashboard?channels=" + urllib.parse.quote(",".join(channels))
    if versions is not None:
        path += "&versions=" + urllib.parse.quote(versions if isinstance(versions, str) else json.dumps(versions))
    return path


def parse_iso(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


class Dashboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(plain=True)
        cls.token = register(cls.service)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def dashboard(self, channels, versions=None, token=True):
        return self.service.get(dashboard_path(channels, versions), token=self.token if token else None)

    def test_every_known_channel_has_a_version_and_data(self):
        status, _, body = self.dashboard(ALL_CHANNELS)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["delayed_channels"], [])
        self.assertEqual(sorted(body["channels"]), sorted(ALL_CHANNELS))
        for name, entry in body["channels"].items():
            with self.subTest(name):
                self.assertTrue(entry["version"])
                self.assertIsNotNone(entry["data"])
        ch = {name: entry["data"] for name, entry in body["channels"].items()}
        # A sub-channel is the member of the same name in its parent.
        for name in ALL_CHANNELS:
            if "." in name:
                with self.subTest(name):
                    node = ch[name.split(".")[0]]
                    for member in name.split(".")[1:]:
                        node = node[member]
                    self.assertEqual(node, ch[name])

    def test_channel_shapes_the_screens_read(self):
        ch = {n: e["data"] for n, e in self.dashboard(ALL_CHANNELS)[2]["channels"].items()}
        news = ch["news.crypto"]["items"]
        self.assertGreaterEqual(len(news), 10)
        self.assertEqual([n["published_ms"] for n in news], sorted((n["published_ms"] for n in news), reverse=True))
        for item in news:
            self.assertTrue({"id", "title", "summary", "url", "source", "topic", "published_ms", "coins"} <= set(item))
        feeds = ch["feeds"]
        self.assertEqual(len(feeds["liquidations"]["items"]), 20)
        self.assertTrue(all(i["side"] in ("long", "short") for i in feeds["liquidations"]["items"]))
        self.assertEqual(len(feeds["trades"]["items"]), 10)
        rows = ch["market"]["ratios"]["BTCUSDT"]["4h"]["rows"]
        live = [r for r in rows if r["status"] == "live" and r["exchange"] != "htx"]
        self.assertTrue(live and all(abs(r["long_pct"] + r["short_pct"] - 100) < 0.01 for r in live))
        totals = ch["market"]["liquidations"]["ETHUSDT"]["windows"]
        self.assertLessEqual(totals["1h"]["total_usd"], totals["24h"]["total_usd"])
        self.assertTrue(ch["market"]["flows"]["4h"]["overview"]["coins"])
        self.assertTrue(0 <= ch["fear"]["value"] <= 100)
        self.assertGreaterEqual(len(ch["sparks"]["BTCUSDT"]["rows"]), 24)
        home = ch["smart.home"]
        self.assertTrue(home["clues"] and home["as_of"] and home["signals"]["BTC"]["observed_at"])
        for clue in ch["smart.discoveries.240"]["clues"]:
            self.assertEqual(clue["window_min"], 240)
            self.assertLessEqual(parse_iso(clue["latest_at"]).timestamp(), parse_iso(ch["smart.discoveries.240"]["as_of"]).timestamp())
        for action in ch["smart.discoveries.60"]["named_actions"]:
            self.assertRegex(action["address"], r"^0x[0-9a-f]{40}$")
            self.assertGreater(parse_iso(action["identity"]["review_due_at"]), datetime.datetime.now(datetime.timezone.utc))
        self.assertEqual(len(ch["smart.feeds.latest"]["items"]), 30)
        pnl = [r["performance"]["pnl"] for r in ch["ranks.verified"]["items"]]
        self.assertEqual(pnl, sorted(pnl, reverse=True))

    def test_channels_whose_version_the_client_holds_are_left_out(self):
        names = ["news.crypto", "news.macro", "news.archive", "smart.home", "ranks.verified"]
        first = self.dashboard(names)[2]["channels"]
        held = {name: entry["version"] for name, entry in first.items()}
        held["ranks.verified"] = "an-older-version"
        status, _, again = self.dashboard(names, held)
        self.assertEqual(status, 200)
        # Content moves on with the clock; whatever comes back must carry a version other than the held one.
        for name, entry in again["channels"].items():
            self.assertNotEqual(entry["version"], held[name], name)
        self.assertIn("ranks.verified", again["channels"])
        self.assertLess(len(again["channels"]), len(names))

    def test_unknown_names_are_ignored_and_bad_input_is_rejected(self):
        status, _, body = self.dashboard(["fear", "weather", "news.sport", " fear "])
        self.assertEqual(status, 200)
        self.assertEqual(list(body["channels"]), ["fear"])
        cases = [
            ("missing channels", "/api/v1/public-dashboard", 400),
            ("versions not JSON", dashboard_path(["fear"], "{oops"), 400),
            ("versions not an object", dashboard_path(["fear"], "[1,2]"), 400),
            ("version of a wrong type", dashboard_path(["fear"], {"fear": {"v": 1}}), 400),
            ("too many names", dashboard_path(["fear"] * 65), 400),
        ]
        for name, path, expected in cases:
            with self.subTest(name):
                status, _, body = self.service.get(path, token=self.token)
                self.assertEqual(status, expected)
                self.assertIn("detail", body)
        self.assertEqual(self.dashboard(["fear"], token=False)[0], 401)

    def test_macro_events_fall_on_the_coming_days_in_calendar_order(self):
        status, _, body = self.service.get("/api/v1/news/macro?limit=50")
        self.assertEqual(status, 200)
        now = datetime.datetime.now(datetime.timezone.utc)
        timed = [e for e in body["items"] if "release_at" in e]
        ahead = [e for e in timed if parse_iso(e["release_at"]) > now]
        self.assertGreaterEqual(len(ahead), 3)
        self.assertTrue(all(parse_iso(e["release_at"]) < now + datetime.timedelta(days=16) for e in timed))
        releases = [parse_iso(e["release_at"]) for e in timed]
        self.assertEqual(releases, sorted(releases))
        for event in body["items"]:
            self.assertIn(event["status"], ("scheduled", "published", "awaiting_official_result"))
            self.assertRegex(event["date"], r"^\d{4}-\d{2}-\d{2}$")
            if event["status"] == "published":
                self.assertIn("actual", event)
            if "release_at" in event and parse_iso(event["release_at"]) > now:
                self.assertEqual(event["status"], "scheduled")
                self.assertNotIn("actual", event)
        self.assertEqual(len(self.service.get("/api/v1/news/macro?limit=10")[2]["items"]), 10)

    def test_archive_pages_back_by_cursor_without_overlap(self):
        _, _, first = self.service.get("/api/v1/news/archive?limit=30")
        self.assertTrue(first["has_more"])
        _, _, second = self.service.get("/api/v1/news/archive?limit=30&cursor=" + urllib.parse.quote(first["next_cursor"]))
        first_ids = {i["id"] for i in first["items"]}
        self.assertFalse(first_ids & {i["id"] for i in second["items"]})
        self.assertLess(second["items"][0]["published_ms"], first["items"][-1]["published_ms"])
        for bad in ("x12", "a", "a12z"):
            with self.subTest(cursor=bad):
                self.assertEqual(self.service.get("/api/v1/news/archive?cursor=" + bad)[0], 400)

    def test_news_detail_of_a_listed_item(self):
        item = self.service.get("/api/v1/news/list?kind=crypto&limit=5")[2]["items"][0]
        status, _, detail = self.service.get("/api/v1/news/detail?kind=crypto&id=" + item["id"])
        self.assertEqual(status, 200)
        self.assertEqual((detail["title"], detail["published_ms"]), (item["title"], item["published_ms"]))
        self.assertTrue(detail["content"])
        self.assertEqual(self.service.get("/api/v1/news/detail?kind=crypto&id=c999999999")[0], 404)
        # Ids that are not this service's own (leading zeros, wrapping or overflowing numbers, slots from long
        # ago or the future) find nothing instead of an item dated 1970 or before.
        slot = int(item["id"][1:])
        for bad in ("c0", "c1", "c0%d" % slot, "c18446744073709551616", "c%d" % (slot + 2 ** 64),
                    "c99999999999999999999", "c9223372036854775807", "c-5", "c+%d" % slot):
            with self.subTest(id=bad):
                status, _, body = self.service.get("/api/v1/news/detail?kind=crypto&id=" + urllib.parse.quote(bad))
                self.assertEqual(status, 404, body)
        for bad in ("a99999999999999999999", "a9223372036854775807", "a18446744073709551617"):
            with self.subTest(cursor=bad):
                status, _, body = self.service.get("/api/v1/news/archive?limit=5&cursor=" + bad)
                self.assertTrue(status == 400 or all(i["published_ms"] > 0 for i in body["items"]), body)
        self.assertEqual(self.service.get("/api/v1/news/list?kind=stocks")[0], 400)

    def test_coin_logo_table_uses_https_png_on_the_logo_host(self):
        status, _, body = self.service.get("/api/market/coin-icons")
        self.assertEqual(status, 200)
        logos = body["logos"]
        self.assertIn("BTC", logos)
        for base, url in logos.items():
            self.assertRegex(base, r"^[A-Z0-9]{1,32}$")
            parsed = urllib.parse.urlsplit(url)
            self.assertEqual((parsed.scheme, parsed.hostname, parsed.port), ("https", "bin.bnbstatic.com", None))
            self.assertTrue(parsed.path.endswith(".png"))

    def test_single_market_endpoints_match_the_channel_forms(self):
        status, _, ratios = self.service.get("/api/market/longshort?symbol=SOLUSDT&period=1h")
        self.assertEqual(status, 200)
        self.assertTrue(ratios["rows"])
        self.assertIn("24h", self.service.get("/api/market/liquidations?symbol=BTCUSDT")[2]["windows"])
        self.assertIn("overview", self.service.get("/api/market/fund-flows?period=4h")[2])
        self.assertEqual(self.service.get("/api/market/fund-flows?period=2d")[0], 400)
        self.assertEqual(self.service.get("/api/market/liquidations?symbol=NOPEUSDT")[0], 404)

    def test_market_wide_sample_for_extended_symbols(self):
        status, _, summary = self.service.get("/api/market/universe/summary?symbol=DOGEUSDT&period=4h")
        self.assertEqual(status, 200)
        self.assertEqual([r["exchange"] for r in summary["ratios"]["rows"] if r["status"] == "live"][:1], ["binance"])
        self.assertEqual(summary["flow"]["symbol"], "DOGEUSDT")
        status, _, events = self.service.get("/api/market/universe/events?kind=liquidation&symbol=ALL&limit=20")
        self.assertEqual((status, len(events["items"])), (200, 20))
        _, _, doge = self.service.get("/api/market/universe/events?kind=trade&symbol=DOGEUSDT&limit=5")
        self.assertTrue(doge["items"] and all(i["symbol"] == "DOGEUSDT" for i in doge["items"]))
        _, _, rare = self.service.get("/api/market/universe/events?kind=trade&symbol=1000PEPEUSDT&limit=5")
        self.assertEqual(rare["items"], [])  # outside the sample: empty, not an endless search
        self.assertEqual(self.service.get("/api/market/universe/events?kind=news")[0], 400)
        self.assertEqual(self.service.post("/api/market/universe/watch?symbol=DOGEUSDT", token=self.token)[0], 200)
        self.assertEqual(self.service.post("/api/market/universe/watch?symbol=DOGEUSDT")[0], 401)


if __name__ == "__main__":
    unittest.main()
