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


if __name__ == "__main__":
    unittest.main()
