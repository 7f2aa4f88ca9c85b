"""The local service's analysis engine and its history: answers computed from the simulated candles are
stable for a fixed seed and candle close, every price they name lies within the candles' range, each
school speaks its own vocabulary, history is kept per user, and follow-up answers stream and recover."""
import json
import threading
import time
import unittest
import urllib.parse
import uuid

from devservice_harness import Service
from test_panjie import ndjson, raw_exchange, dechunk, register

SCHOOLS = ["ICT/SMC", "裸K", "道氏", "缠论", "威科夫", "谐波形态", "形态学", "波浪理论", "江恩"]
HIGHER = {"15m": "1h", "1h": "4h", "4h": "1d", "1d": "1w"}
VOCABULARY = {
    "ICT/SMC": ["BSL", "SSL", "EQ"],
    "裸K": ["支撑区", "趋势保护位"],
    "道氏": ["主要趋势", "前高"],
    "缠论": ["笔"],
    "威科夫": ["Phase"],
    "谐波形态": ["PRZ"],
    "形态学": ["颈线", "测距目标"],
    "波浪理论": ["Fib"],
    "江恩": ["江恩 1x1", "时间窗口"],
}


def q(value):
    return urllib.parse.quote(value, safe="")


class AnalysisEngine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(plain=True, dev_mailbox=True)
        cls.token = register(cls.service)
        cls.other = register(cls.service)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def packet(self, symbol, school, timeframe):
        status, _, body = self.service.get("/api/panjie/packet?symbol=%s&school=%s&timeframe=%s" % (symbol, q(school), timeframe))
        self.assertEqual(status, 200, body)
        return body["packet"]

    def closed_range(self, symbol, interval):
        status, _, rows = self.service.get("/api/klines?symbol=%s&interval=%s&limit=241" % (symbol, interval))
        self.assertEqual(status, 200)
        closed = rows[:-1]
        return min(r["low"] for r in closed), max(r["high"] for r in closed), closed[-1]["time"]

    def analyze(self, symbol, school, timeframe, token=None, request_id=None):
        body = {"symbol": symbol, "force": False, "school": school, "timeframe": timeframe, "progress": False,
                "auto_timeframe": True, "request_id": request_id or str(uuid.uuid4())}
        status, _, answer = self.service.post("/api/panjie/analyze", body, token=token or self.token)
        self.assertEqual(status, 200, answer)
        return answer

    def analyze_all(self, views):
        results = {}

        def run(view):
            results[view] = self.analyze(*view)

        threads = [threading.Thread(target=run, args=(v,)) for v in views]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return results

    def assert_within(self, price, low, high, where):
        self.assertTrue(low - 1e-9 <= price <= high + 1e-9, "%s: %s outside %s..%s" % (where, price, low, high))

    def test_schools_list(self):
        status, _, body = self.service.get("/api/panjie/schools")
        self.assertEqual(status, 200)
        self.assertEqual([s["name"] for s in body["schools"]], SCHOOLS)
        self.assertTrue(all(s["available"] for s in body["schools"]))

    def test_packet_is_stable_and_every_drawn_price_lies_within_its_candles(self):
        for school in SCHOOLS:
            for timeframe in ("1h", "1d"):
                first = self.packet("ETHUSDT", school, timeframe)
                second = self.packet("ETHUSDT", school, timeframe)
                low, high, last = self.closed_range("ETHUSDT", timeframe)
                if first["basis_close_time"] != last or second["basis_close_time"] != last:
                    continue  # a candle closed in between: the next pair is compared
                for packet in (first, second):
                    packet.pop("reference_price")
                    packet.pop("execution_price")
                self.assertEqual(first, second, school)
                d = first["drawings"]
                self.assertEqual((d["timeframe"], d["school"]), (timeframe, school))
                self.assertTrue(d["paths"] or d["regions"] or d["levels"] or d["markers"], school)
                ranges = {None: (low, high)}
                for path in d["paths"]:
                    tf = path.get("source_timeframe")
                    if tf not in ranges:
                        ranges[tf] = self.closed_range("ETHUSDT", tf)[:2]
                    for p in path["points"]:
                        self.assert_within(p["price"], *ranges[tf], "%s %s path %s" % (school, timeframe, path["structure_id"]))
                for region in d["regions"]:
                    self.assertLessEqual(region["low"], region["high"])
                    for price in (region["low"], region["high"]):
                        self.assert_within(price, low, high, "%s region %s" % (school, region["structure_id"]))
                for item in d["levels"] + d["markers"]:
                    self.assert_within(item["price"], low, high, "%s %s" % (school, item["structure_id"]))
                self.assertEqual(first["price_range"], {"low": low, "high": high})

    def test_analyses_are_stable_use_the_school_vocabulary_and_plans_lie_within_the_candles(self):
        views = [("BTCUSDT", school, "4h") for school in SCHOOLS]
        first = self.analyze_all(views)
        second = self.analyze_all(views)
        low, high, last = self.closed_range("BTCUSDT", "4h")
        for view in views:
            school = view[1]
            a, b = first[view], second[view]
            self.assertNotEqual(a["history_id"], b["history_id"])
            if a["packet"]["basis_close_time"] == b["packet"]["basis_close_time"]:
                self.assertEqual(a["analysis"], b["analysis"], school)
            analysis = a["analysis"]
            report = analysis["presentation"]["report"]
            for word in VOCABULARY[school]:
                self.assertIn(word, report, school)
            self.assertIn("## 风险提示", report)
            self.assertIn(analysis["bias"], ("看多", "看空", "震荡"))
            plan = analysis["execution_plan"]
            for scenario in plan["scenarios"]:
                prices = [scenario["entry"], scenario["stop"]] + [t["price"] for t in scenario["targets"]]
                for price in prices:
                    self.assert_within(price, low, high, school + " scenario")
                if scenario["side"] == "long":
                    self.assertLess(scenario["stop"], scenario["entry"])
                    self.assertLess(scenario["entry"], scenario["targets"][0]["price"])
                else:
                    self.assertGreater(scenario["stop"], scenario["entry"])
                    self.assertGreater(scenario["entry"], scenario["targets"][0]["price"])
            for side in ("long", "short"):
                p = analysis["plans"][side]
                for key in ("entry", "stop_loss", "tp1", "tp2"):
                    if key in p:
                        self.assert_within(p[key], low, high, "%s plan %s" % (school, key))
            joint = school in ("ICT/SMC", "裸K", "道氏")
            self.assertEqual(a["packet"]["analysis_scope"], "multi_timeframe" if joint else "single_timeframe")

    def test_history_is_kept_per_user_and_lists_an_analysis_once_it_finished(self):
        answer = self.analyze("SOLUSDT", "缠论", "1h")
        status, _, listed = self.service.get("/api/panjie/history?limit=50", token=self.token)
        self.assertEqual(status, 200)
        entry = next(i for i in listed["items"] if i["id"] == answer["history_id"])
        self.assertEqual((entry["symbol"], entry["school"], entry["timeframe"]), ("SOLUSDT", "缠论", "1h"))
        self.assertEqual(entry["summary"], answer["analysis"]["summary"])
        status, _, detail = self.service.get("/api/panjie/history/" + answer["history_id"], token=self.token)
        self.assertEqual(status, 200)
        self.assertEqual(detail["snapshot"]["analysis"], answer["analysis"])
        self.assertEqual(detail["messages"], [])
        # Another account: nothing listed, the detail is not found, a question about it is refused.
        status, _, theirs = self.service.get("/api/panjie/history?limit=50", token=self.other)
        self.assertNotIn(answer["history_id"], [i["id"] for i in theirs["items"]])
        status, _, _ = self.service.get("/api/panjie/history/" + answer["history_id"], token=self.other)
        self.assertEqual(status, 404)
        status, _, _ = self.service.post("/api/panjie/ask", {"question": "x", "history_id": answer["history_id"],
                                                             "symbol": "SOLUSDT", "school": "缠论"}, token=self.other)
        self.assertEqual(status, 404)
        for bad in ("0", "101", "x"):
            status, _, _ = self.service.get("/api/panjie/history?limit=" + bad, token=self.token)
            self.assertEqual(status, 400)
        status, _, _ = self.service.get("/api/panjie/history?limit=5")
        self.assertEqual(status, 401)

    def ask_body(self, history_id, question, request_id):
        return {"symbol": "SOLUSDT", "question": question, "history_id": history_id, "request_id": request_id,
                "school": "缠论", "progress": True}

    def test_follow_up_streams_recovers_after_a_cut_and_is_saved_with_the_analysis(self):
        answer = self.analyze("SOLUSDT", "缠论", "4h")
        history_id = answer["history_id"]
        request_id = str(uuid.uuid4())
        head, raw = raw_exchange(self.service, "POST", "/api/panjie/ask",
                                 self.ask_body(history_id, "什么情况下当前判断会失效？", request_id),
                                 {"Authorization": "Bearer " + self.token})
        self.assertIn("200", head.split("\r\n")[0])
        payload, finished = dechunk(raw)
        self.assertTrue(finished)
        records = ndjson(payload)
        phases = [r["phase"] for r in records if r["type"] == "progress"]
        self.assertEqual(phases, ["checking_reply", "answering_question", "preparing_answer", "saving_answer"])
        deltas = [r["text"] for r in records if r["type"] == "answer_delta"]
        final = records[-1]["data"]["answer"]
        self.assertGreaterEqual(len(deltas), 4)
        self.assertTrue(all(final.startswith(d) for d in deltas))
        self.assertEqual(deltas[-1], final)
        self.assertIn("判断失效条件", final)
        # Cut after three lines: the poll delivers the same answer once it is done.
        cut_id = str(uuid.uuid4())
        head, raw = raw_exchange(self.service, "POST", "/api/panjie/ask",
                                 self.ask_body(history_id, "现在怎么做？", cut_id),
                                 {"Authorization": "Bearer " + self.token, "X-Ombrix-Dev-Fault": "cut-after-3"})
        payload, finished = dechunk(raw)
        self.assertFalse(finished)
        self.assertEqual(len(ndjson(payload)), 3)
        deadline = time.monotonic() + 10
        while True:
            status, _, polled = self.service.get("/api/panjie/requests/ask/" + cut_id, token=self.token)
            self.assertEqual(status, 200)
            if polled["state"] != "pending" or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(polled["state"], "completed")
        self.assertIn("计划入场", polled["result"]["answer"])
        status, _, _ = self.service.get("/api/panjie/requests/ask/" + cut_id, token=self.other)
        self.assertEqual(status, 404)
        # Asking again with the same id joins the stored question instead of asking twice.
        head, raw = raw_exchange(self.service, "POST", "/api/panjie/ask", self.ask_body(history_id, "现在怎么做？", cut_id),
                                 {"Authorization": "Bearer " + self.token})
        self.assertEqual(ndjson(dechunk(raw)[0])[-1]["data"]["answer"], polled["result"]["answer"])
        status, _, detail = self.service.get("/api/panjie/history/" + history_id, token=self.token)
        texts = [(m["role"], m["text"]) for m in detail["messages"]]
        self.assertEqual(texts[0], ("user", "什么情况下当前判断会失效？"))
        self.assertEqual(texts[1], ("ai", final))
        self.assertEqual(len(texts), 4)
        status, _, conflict = self.service.post("/api/panjie/ask", self.ask_body(history_id, "另一个问题", cut_id), token=self.token)
        self.assertEqual(status, 409, conflict)
        status, _, empty = self.service.post("/api/panjie/ask", self.ask_body(history_id, "   ", str(uuid.uuid4())), token=self.token)
        self.assertEqual(status, 400, empty)


if __name__ == "__main__":
    unittest.main()
