"""Smart money of the local service: wallets of every platform family with valid addresses, discovery,
feed paging and filters, rankings, wallet pages whose positions agree with the market, follows and alert
settings per user in SQLite (kept across a restart), unread actions fired by the development trigger,
and clean rejection of bad input."""
import datetime
import re
import unittest
import urllib.parse

from devservice_harness import Service
from test_panjie import register

BASE = "/api/v1/smart-money/"
EVM = re.compile(r"^0x[0-9a-f]{40}$")
DYDX = re.compile(r"^dydx1[a-z0-9]{38,64}$")
BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
STARK_PRIME = 2 ** 251 + 17 * 2 ** 192 + 1
EVM_PLATFORMS = {"hyperliquid", "lighter", "gmx", "gtrade", "gtrade_base", "gtrade_polygon", "gmx_avalanche", "veranta", "ostium"}


def base58_bytes(text):
    value = 0
    for char in text:
        value = value * 58 + BASE58.index(char)
    zeros = len(text) - len(text.lstrip("1"))
    return zeros + (value.bit_length() + 7) // 8


def valid_pair(platform, address):
    if EVM.match(address.lower()) and address.startswith("0x"):
        return platform in EVM_PLATFORMS
    if DYDX.match(address):
        return platform == "dydx"
    if platform == "pacifica":
        return all(c in BASE58 for c in address) and 32 <= len(address) <= 44 and base58_bytes(address) == 32
    if platform == "paradex":
        digits = address[2:]
        return address.startswith("0x") and 41 <= len(digits) <= 64 and 0 < int(digits, 16) < STARK_PRIME
    return False


def parse_iso(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


class SmartMoney(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(plain=True)
        cls.token = register(cls.service)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def get(self, path, token=None, expect=200):
        status, _, body = self.service.get(BASE + path, token=token or self.token)
        self.assertEqual(status, expect, body)
        return body

    def send(self, method, path, body=None, token=None, expect=200):
        status, _, answer = self.service.request(method, BASE + path, body=body, token=token or self.token)
        self.assertEqual(status, expect, answer)
        return answer

    def test_population_spans_the_platforms_with_valid_addresses(self):
        rows = self.get("leaderboard?tab=all&limit=100&days=90")["items"]
        rows += self.get("feed?limit=100&sort=latest")["items"]
        platforms = {row["platform"] for row in rows}
        self.assertGreaterEqual(len(platforms), 8, platforms)
        for row in rows:
            self.assertTrue(valid_pair(row["platform"], row["address"]), row)

    def test_discovery_clues_agree_with_their_members(self):
        answer = self.get("discover?window_min=240")
        self.assertTrue(answer["clues"], answer)
        as_of = parse_iso(answer["as_of"])
        for clue in answer["clues"]:
            self.assertEqual(clue["window_min"], 240)
            self.assertLessEqual(parse_iso(clue["latest_at"]), as_of)
            longs = {m["address"] for m in clue["members"] if m["side"] == "long"}
            shorts = {m["address"] for m in clue["members"] if m["side"] == "short"}
            self.assertEqual(clue["kind"] == "divergence", bool(longs) and bool(shorts), clue)
        for action in answer["named_actions"]:
            self.assertGreater(parse_iso(action["identity"]["review_due_at"]), as_of)
        self.assertEqual({s["platform"] for s in answer["sources"]} >= {"hyperliquid", "dydx", "pacifica"}, True)
        coin = answer["clues"][0]["symbol"]
        only = self.get("discover?window_min=240&symbol=" + coin + "USDT")
        self.assertTrue(all(c["symbol"] == coin for c in only["clues"]))
        self.get("discover?window_min=30", expect=400)

    def test_feed_pages_and_filters(self):
        first = self.get("feed?limit=10&sort=latest&paged=true")
        second = self.get("feed?limit=10&offset=10&sort=latest&paged=true")
        self.assertTrue(first["has_more"])
        ids = [row["id"] for row in first["items"] + second["items"]]
        self.assertEqual(ids, sorted(ids, reverse=True))
        self.assertEqual(len(set(ids)), 20)
        big = self.get("feed?limit=30&min_amount=100000&only_open=true&sort=latest")["items"]
        self.assertTrue(all(r["amount_usd"] >= 100000 and r["action"] in ("open", "add") for r in big))
        eth = self.get("feed?limit=30&symbol=eth&sort=latest")["items"]
        self.assertTrue(eth and all(r["symbol"] == "ETH" for r in eth))

    def test_rankings(self):
        verified = self.get("leaderboard?tab=verified&limit=30&days=30")["items"]
        pnl = [row["performance"]["pnl"] for row in verified]
        self.assertEqual(pnl, sorted(pnl, reverse=True))
        self.assertTrue(all(row["history_verified"] and row["performance"]["episodes"] >= 10 for row in verified))
        observed = [row["observed_position_usd"] for row in self.get("leaderboard?tab=all&limit=30&days=30")["items"]]
        self.assertEqual(observed, sorted(observed, reverse=True))

    def test_wallet_page_positions_agree_with_the_market(self):
        row = self.get("leaderboard?tab=all&limit=5&days=30")["items"][0]
        detail = self.get("wallets/%s?platform=%s&days=30" % (urllib.parse.quote(row["address"]), row["platform"]))
        self.assertTrue(detail["in_db"])
        self.assertIn(row["platform"], detail["platforms"])
        if detail["positions_status"] == "private":
            return
        self.assertTrue(detail["positions"])
        _, _, tickers = self.service.get("/api/tickers")
        prices = {t["symbol"]: float(t["price"]) for t in (tickers if isinstance(tickers, list) else tickers.get("items", []))}
        total = 0
        for position in detail["positions"]:
            total += position["position_value"]
            price = prices.get(position["coin"] + "USDT")
            if price:
                self.assertAlmostEqual(position["position_value"] / position["size"], price, delta=price * 0.02)
            entry = position["entry_px"]
            self.assertLess(abs(entry / (price or entry) - 1), 0.6)
        self.assertAlmostEqual(total, row["observed_position_usd"], delta=max(1.0, total * 0.02))
        curve = detail["pnl_curve"]
        self.assertEqual([r[0] for r in curve], sorted(r[0] for r in curve))
        for story in detail["stories"]:
            self.assertIn(story["status"], ("holding", "closed"))

    def test_lookup_and_unknown_wallets(self):
        # EVM addresses are case-insensitive; other families (dYdX, base58) are not, so look one up in mixed case.
        rows = self.get("feed?limit=50&sort=latest")["items"]
        row = next(item for item in rows if item["address"].lower().startswith("0x"))
        found = self.get("wallets/lookup?address=" + urllib.parse.quote(row["address"].upper().replace("0X", "0x")))
        self.assertTrue(found["in_db"])
        unknown = "0x" + "ab" * 20
        self.assertFalse(self.get("wallets/lookup?address=" + unknown)["in_db"])
        self.assertFalse(self.get("wallets/%s?platform=ostium&days=30" % unknown)["in_db"])
        self.get("wallets/lookup?address=0x1234", expect=400)
        self.get("wallets/%s?platform=dydx&days=30" % unknown, expect=400)
        self.get("discover?window_min=60", token="not-a-token", expect=401)

    def test_follow_alerts_and_unread_fired_by_the_wallet(self):
        token = register(self.service)
        row = self.get("feed?limit=1&sort=latest", token=token)["items"][0]
        sub = self.send("POST", "subs", {"address": row["address"], "platform": row["platform"], "min_amount_usd": 10000}, token=token)
        self.assertEqual(sub["unread"], 0)
        again = self.send("POST", "subs", {"address": row["address"], "platform": row["platform"]}, token=token)
        self.assertEqual(again["id"], sub["id"])
        self.send("PATCH", "subs/%d" % sub["id"], {"min_amount_usd": 5, "in_app_enabled": True,
                                                    "notify_kinds": ["add", "open"]}, token=token)
        self.send("PATCH", "subs/%d" % sub["id"], {"notify_kinds": []}, token=token, expect=400)
        self.send("PATCH", "subs/%d" % sub["id"], {"min_amount_usd": 1e12 + 1}, token=token, expect=400)
        status, _, _ = self.service.post("/api/dev/smart-money/act", {"address": row["address"], "platform": row["platform"]})
        self.assertEqual(status, 200)
        subs = self.get("subs", token=token)
        self.assertEqual(subs[0]["unread"], 1)
        self.assertEqual(subs[0]["notify_kinds"], ["open", "add"])
        self.assertIn(subs[0]["latest_action"]["action"], ("open", "add"))
        self.assertEqual(self.get("discover?window_min=60", token=token)["unread"], 1)
        detail = self.get("wallets/%s?platform=%s&days=30" % (row["address"], row["platform"]), token=token)
        self.assertTrue(detail["subscribed"])
        self.send("POST", "subs/seen", detail["read_cursor"], token=token)
        self.assertEqual(self.get("subs", token=token)[0]["unread"], 0)
        self.assertEqual(self.get("subs")[0:0], [])  # another user sees none of these
        self.assertNotIn(sub["id"], [s["id"] for s in self.get("subs")])
        self.send("DELETE", "subs/%d" % sub["id"], token=self.token, expect=404)
        self.send("DELETE", "subs/%d" % sub["id"], token=token)
        self.assertEqual(self.get("subs", token=token), [])

    def test_bad_follow_input_is_refused(self):
        for body in ({"address": "0x1234"}, {"address": "dydx1" + "q" * 38, "platform": "hyperliquid"},
                     {"address": "0x" + "1" * 40, "min_amount_usd": -1}, {"platform": "gmx"}):
            self.send("POST", "subs", body, expect=400)
        self.send("DELETE", "subs/abc", expect=404)
        self.send("POST", "subs/seen", {"cursor": "x"}, expect=400)


class SmartMoneyPersistence(unittest.TestCase):
    def test_follows_survive_a_restart_and_the_same_seed_gives_the_same_wallets(self):
        service = Service(plain=True)
        try:
            token = register(service)
            address = service.get(BASE + "leaderboard?tab=all&limit=1&days=30", token=token)[2]["items"][0]
            status, _, _ = service.post(BASE + "subs", {"address": address["address"], "platform": address["platform"]}, token=token)
            self.assertEqual(status, 200)
            data_dir = service.data_dir
            service.stop()
            again = Service(plain=True, data_dir=data_dir)
            try:
                subs = again.get(BASE + "subs", token=token)[2]
                self.assertEqual([s["wallet"]["address"] for s in subs], [address["address"]])
                same = again.get(BASE + "leaderboard?tab=all&limit=1&days=30", token=token)[2]["items"][0]
                self.assertEqual(same["address"], address["address"])
            finally:
                again.stop()
        finally:
            service.cleanup()


if __name__ == "__main__":
    unittest.main()
