"""News of the local service: article bodies in Markdown (heading, list, publisher link, illustration on the
logo host), the macro calendar with actuals once an event is past, and the hostile article that only a
development service lists."""
import datetime
import unittest
import urllib.parse

from devservice_harness import Service


class NewsBodies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(plain=True)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def detail(self, kind, item_id):
        return self.service.get("/api/v1/news/detail?kind=%s&id=%s" % (kind, urllib.parse.quote(item_id)))

    def test_crypto_detail_has_a_structured_body(self):
        status, _, listing = self.service.get("/api/v1/news/list?kind=crypto&limit=5")
        self.assertEqual(status, 200)
        item = listing["items"][0]
        status, _, detail = self.detail("crypto", item["id"])
        self.assertEqual(status, 200)
        body = detail["content"]
        self.assertIn("\n## ", body)
        self.assertIn("\n- ", body)
        self.assertIn("](%s)" % item["url"], body)
        if item["coins"]:
            self.assertIn("](https://bin.bnbstatic.com/static/assets/logos/%s.png)" % item["coins"][0], body)

    def test_hostile_article_is_listed_first_and_readable_in_development(self):
        status, _, page = self.service.get("/api/v1/news/archive?limit=30")
        self.assertEqual(status, 200)
        self.assertEqual(page["items"][0]["id"], "dev-hostile")
        status, _, detail = self.detail("archive", "dev-hostile")
        self.assertEqual(status, 200)
        for marker in ("<script>", "onerror=", "javascript:", "<iframe", "<svg>"):
            self.assertIn(marker, detail["content"])
        # Later pages continue after the generated items, never repeating the hostile one.
        status, _, more = self.service.get("/api/v1/news/archive?limit=30&cursor=" + urllib.parse.quote(page["next_cursor"]))
        self.assertEqual(status, 200)
        self.assertNotIn("dev-hostile", [item["id"] for item in more["items"]])

    def test_macro_events_past_their_release_carry_actuals(self):
        status, _, macro = self.service.get("/api/v1/news/macro?limit=50")
        self.assertEqual(status, 200)
        now = datetime.datetime.now(datetime.timezone.utc)
        for event in macro["items"]:
            if not event.get("release_at"):
                continue
            released = datetime.datetime.fromisoformat(event["release_at"].replace("Z", "+00:00"))
            if event["status"] == "published":
                self.assertLessEqual(released, now)
                self.assertTrue(event.get("actual"), event)
            if released > now:
                self.assertEqual(event["status"], "scheduled", event)


class ProductionNews(unittest.TestCase):
    def test_hostile_article_is_absent_without_the_development_switch(self):
        service = Service(plain=True, dev_mailbox=False)
        try:
            status, _, page = service.get("/api/v1/news/archive?limit=30")
            self.assertEqual(status, 200)
            self.assertNotIn("dev-hostile", [item["id"] for item in page["items"]])
            status, _, _ = service.get("/api/v1/news/detail?kind=archive&id=dev-hostile")
            self.assertEqual(status, 404)
        finally:
            service.cleanup()


def parse_iso(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


class MacroCalendar(unittest.TestCase):
    """Past weeks with actuals, coming weeks without, the latest results pinned, and small limits keeping
    what matters now; the same figures on every call and for the same seed."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service(plain=True)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def calendar(self, limit, service=None):
        status, _, body = (service or self.service).get("/api/v1/news/macro?limit=%d" % limit)
        self.assertEqual(status, 200)
        return body["items"]

    def test_spans_past_and_coming_weeks_in_calendar_order(self):
        items = self.calendar(100)
        today = datetime.datetime.now(datetime.timezone.utc).date()
        days = [datetime.date.fromisoformat(e["source_date"]) for e in items]
        self.assertLessEqual(min(days), today - datetime.timedelta(days=14))
        self.assertGreaterEqual(max(days), today + datetime.timedelta(days=7))
        self.assertLessEqual(max(days), today + datetime.timedelta(days=15))
        releases = [parse_iso(e["release_at"]) for e in items if "release_at" in e]
        self.assertEqual(releases, sorted(releases))
        self.assertEqual(len({e["id"] for e in items}), len(items))

    def test_actuals_appear_once_the_release_time_has_passed(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        past = 0
        for event in self.calendar(100):
            if "release_at" not in event:
                self.assertEqual(event["status"], "scheduled")
                self.assertEqual(event["display_timezone"], "America/New_York")
                continue
            released = parse_iso(event["release_at"])
            metric = event["metrics"][0]
            if released > now:
                self.assertEqual(event["status"], "scheduled", event)
                self.assertNotIn("actual", event)
                self.assertNotIn("actual", metric)
            elif now - released > datetime.timedelta(minutes=5):
                past += 1
                self.assertEqual(event["status"], "published", event)
                self.assertEqual(metric["actual"], event["actual"])
                self.assertTrue(metric["actual_source"])
                self.assertTrue(event["forecast"] and event["previous"])
                self.assertLessEqual(parse_iso(event["published_at"]) - released, datetime.timedelta(minutes=4))
                self.assertGreater(parse_iso(event["pin_until"]), released)
            else:
                self.assertIn(event["status"], ("awaiting_official_result", "published"))
        self.assertGreaterEqual(past, 10)

    def test_the_latest_result_stays_pinned_and_small_limits_keep_what_matters_now(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        full = self.calendar(100)
        pinned = [e["id"] for e in full if e["status"] == "published" and parse_iso(e["pin_until"]) > now]
        self.assertTrue(pinned, "the newest result is always pinned until after the next release")
        coming = [e["id"] for e in full if e["status"] == "scheduled" and "release_at" in e]
        for limit in (10, 20):
            with self.subTest(limit=limit):
                ids = [e["id"] for e in self.calendar(limit)]
                self.assertEqual(len(ids), limit)
                self.assertTrue(set(pinned) <= set(ids))
                self.assertIn(coming[0], ids)
                # Calendar order is kept in the cut answer too.
                self.assertEqual(ids, [i for i in [e["id"] for e in full] if i in set(ids)])

    def test_figures_are_the_same_on_every_call_and_for_the_same_seed(self):
        def figures(items):
            return {e["id"]: (e["title"], e.get("previous"), e.get("forecast"), e.get("prediction")) for e in items}

        first = figures(self.calendar(100))
        self.assertEqual(first, figures(self.calendar(100)))
        same_seed = Service(plain=True, dev_mailbox=False)
        other_seed = Service("--seed", "8", plain=True, dev_mailbox=False)
        try:
            self.assertEqual(first, figures(self.calendar(100, same_seed)))
            self.assertNotEqual(first, figures(self.calendar(100, other_seed)))
        finally:
            same_seed.cleanup()
            other_seed.cleanup()


if __name__ == "__main__":
    unittest.main()
