"""Sign-in flows: captcha, registration, two-step login, password reset, limits, sessions and restarts."""
import base64
import os
import signal
import sqlite3
import stat
import struct
import time
import unittest
import urllib.parse
import uuid

from devservice_harness import Service, ServiceTestCase


def new_email():
    return "user-%s@example.com" % uuid.uuid4().hex[:10]


class AuthFlows(ServiceTestCase):
    password = "correct horse 1"

    def register(self, email=None, password=None, service=None):
        service = service or self.service
        email = email or new_email()
        cid, answer = self.captcha(service)
        status, _, sent = service.post("/api/auth/send-code", {"email": email.upper(), "captcha_id": cid, "captcha": answer})
        self.assertEqual(status, 200, sent)
        code = self.latest_code(email, service)
        status, _, body = service.post("/api/auth/register", {
            "email": email, "username": "  trader  ", "password": password or self.password, "code": code, "invite_code": ""})
        self.assertEqual(status, 200, body)
        self.assertEqual(len(body["token"]), 64)
        self.assertEqual(body["email"], email)
        return email, body["token"]

    def start_login(self, email, password=None, service=None, source=None):
        service = service or self.service
        cid, answer = self.captcha(service)
        return service.post("/api/auth/login", {"flow": "email-otp-v1", "email": email, "password": password or self.password,
                                                "captcha_id": cid, "captcha": answer}, source=source)

    def login(self, email, password=None, service=None):
        service = service or self.service
        status, _, challenge = self.start_login(email, password, service)
        self.assertEqual(status, 200, challenge)
        code = self.latest_code(email, service)
        status, _, body = service.post("/api/auth/login/verify", {"challenge_id": challenge["challenge_id"], "code": code,
                                                                  "new_password": "", "confirm_password": ""})
        self.assertEqual(status, 200, body)
        return body["token"]

    def detail(self, body):
        return body["detail"] if isinstance(body["detail"], dict) else {"message": body["detail"]}

    def test_captcha_is_a_png_image_and_single_use(self):
        status, _, body = self.service.get("/api/auth/captcha")
        self.assertEqual(status, 200)
        prefix = "data:image/png;base64,"
        self.assertTrue(body["image"].startswith(prefix))
        png = base64.b64decode(body["image"][len(prefix):])
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack("!II", png[16:24]), (120, 44))
        _, _, answer = self.service.get("/api/dev/captcha?id=" + body["captcha_id"])
        form = {"email": new_email(), "captcha_id": body["captcha_id"], "captcha": answer["answer"]}
        self.assertEqual(self.service.post("/api/auth/send-code", form)[0], 200)
        status, _, again = self.service.post("/api/auth/send-code", dict(form, email=new_email()))
        self.assertEqual(status, 400)
        self.assertEqual(self.detail(again)["code"], "CAPTCHA_INVALID")

    def test_register_sign_in_profile_favourites_and_logout(self):
        email, token = self.register()
        status, _, me = self.service.get("/api/auth/me", token=token)
        self.assertEqual(status, 200)
        self.assertEqual((me["email"], me["display_name"]), (email, "trader"))
        for field in ("id", "avatar_id", "public_uid", "can_access_admin"):
            self.assertIn(field, me)

        for symbol in ("ETHUSDT", "1000PEPEUSDT", "ETHUSDT"):
            status, _, body = self.service.post("/api/favorites", {"symbol": symbol}, token=token)
            self.assertEqual(status, 200, body)
        self.assertEqual(self.service.post("/api/favorites", {"symbol": "NOPEUSDT"}, token=token)[0], 404)
        self.assertEqual(self.service.post("/api/favorites", {"symbol": "BTCUSDT"})[0], 401)
        status, _, favs = self.service.get("/api/favorites", token=token)
        self.assertEqual(favs, [{"symbol": "ETHUSDT", "created_at": favs[0]["created_at"]},
                                {"symbol": "1000PEPEUSDT", "created_at": favs[1]["created_at"]}])
        self.assertEqual(self.service.request("DELETE", "/api/favorites/ETHUSDT", token=token)[0], 200)
        self.assertEqual([f["symbol"] for f in self.service.get("/api/favorites", token=token)[2]], ["1000PEPEUSDT"])
        # A base asset in Chinese characters travels percent-encoded in the path.
        self.assertEqual(self.service.post("/api/favorites", {"symbol": "币安人生USDT"}, token=token)[0], 200)
        encoded = "/api/favorites/" + urllib.parse.quote("币安人生USDT")
        self.assertEqual(self.service.request("DELETE", encoded, token=token)[0], 200)
        self.assertEqual([f["symbol"] for f in self.service.get("/api/favorites", token=token)[2]], ["1000PEPEUSDT"])

        self.assertEqual(self.service.post("/api/v1/activity/ping", {"device_id": "d-1", "platform": "web"}, token=token)[0], 200)

        second = self.login(email)
        self.assertNotEqual(second, token)
        self.assertEqual(self.service.post("/api/auth/logout", token=token)[0], 200)
        self.assertEqual(self.service.get("/api/auth/me", token=token)[0], 401)
        self.assertEqual(self.service.get("/api/auth/me", token=second)[0], 200)

    def test_registration_rejects_bad_fields(self):
        cases = [({"username": "ab"}, "INVALID_USERNAME"), ({"password": "short"}, "INVALID_PASSWORD"),
                 ({"code": "12345"}, "CODE_INVALID"), ({"email": "a@b"}, "INVALID_EMAIL"),
                 ({"code": "000000"}, "CODE_EXPIRED")]
        for change, code in cases:
            with self.subTest(change=change):
                form = dict({"email": new_email(), "username": "trader", "password": self.password, "code": "123456"}, **change)
                status, _, body = self.service.post("/api/auth/register", form)
                self.assertEqual(status, 400, body)
                self.assertEqual(self.detail(body)["code"], code)

    def test_wrong_code_is_refused_and_attempts_are_limited(self):
        email, _ = self.register()
        status, _, challenge = self.start_login(email)
        self.assertEqual(status, 200)
        self.assertEqual((challenge["requires_email_verification"], challenge["resend_after"]), (True, 60))
        code = self.latest_code(email)
        wrong = "%06d" % ((int(code) + 1) % 1000000)
        for attempt in range(5):
            status, _, body = self.service.post("/api/auth/login/verify", {"challenge_id": challenge["challenge_id"], "code": wrong})
            self.assertEqual(status, 400)
            self.assertEqual(self.detail(body)["message"], "验证码错误或已过期")
        status, _, body = self.service.post("/api/auth/login/verify", {"challenge_id": challenge["challenge_id"], "code": code})
        self.assertEqual(status, 400)
        self.assertEqual(self.detail(body)["code"], "CODE_ATTEMPTS_EXCEEDED")

    def test_wrong_passwords_lock_that_source_only_with_retry_after(self):
        email, _ = self.register()
        attacker = "127.0.0.%d" % (10 + uuid.uuid4().int % 200)
        for attempt in range(5):
            status, _, body = self.start_login(email, password="wrong password", source=attacker)
            self.assertEqual(status, 400, body)
            self.assertEqual(self.detail(body)["code"], "INVALID_CREDENTIALS")
        status, res, body = self.start_login(email, source=attacker)  # even the right password waits now
        self.assertEqual(status, 429)
        retry = int(res.getheader("Retry-After"))
        self.assertTrue(1 <= retry <= 900)
        self.assertEqual(self.detail(body)["retry_after"], retry)
        # The owner, elsewhere, still signs in; another account is not affected either.
        self.assertEqual(self.start_login(email)[0], 200)
        other, _ = self.register()
        self.assertEqual(self.start_login(other, source=attacker)[0], 200)

    def test_resend_waits_for_resend_after(self):
        email, _ = self.register()
        _, _, challenge = self.start_login(email)
        status, res, body = self.service.post("/api/auth/login/resend", {"challenge_id": challenge["challenge_id"]})
        self.assertEqual(status, 429)
        self.assertGreaterEqual(int(res.getheader("Retry-After")), 1)

    def test_unknown_address_login_and_reset_look_alike(self):
        email = new_email()
        status, _, body = self.start_login(email)
        self.assertEqual((status, self.detail(body)["code"]), (400, "INVALID_CREDENTIALS"))
        cid, answer = self.captcha()
        status, _, challenge = self.service.post("/api/auth/password-reset/start",
                                                 {"flow": "email-otp-v1", "email": email, "password": "", "captcha_id": cid, "captcha": answer})
        self.assertEqual(status, 200)
        self.assertTrue(challenge["challenge_id"])
        _, _, box = self.service.get("/api/dev/mailbox?email=" + email)
        self.assertEqual(box["messages"], [])

    def test_password_reset_replaces_the_password_and_ends_sessions(self):
        email, token = self.register()
        cid, answer = self.captcha()
        status, _, challenge = self.service.post("/api/auth/password-reset/start",
                                                 {"flow": "email-otp-v1", "email": email, "password": "", "captcha_id": cid, "captcha": answer})
        self.assertEqual(status, 200, challenge)
        code = self.latest_code(email)
        form = {"challenge_id": challenge["challenge_id"], "code": code, "new_password": "new password 2", "confirm_password": "other"}
        self.assertEqual(self.service.post("/api/auth/password-reset/finish", form)[0], 400)
        form["confirm_password"] = "new password 2"
        self.assertEqual(self.service.post("/api/auth/password-reset/finish", form)[0], 200)
        self.assertEqual(self.service.get("/api/auth/me", token=token)[0], 401)
        self.assertEqual(self.start_login(email)[0], 400)
        self.assertTrue(self.login(email, password="new password 2"))

    def test_control_characters_and_invisible_user_names_are_refused(self):
        cases = [
            ({"email": "ab\u0000c@example.com"}, "INVALID_EMAIL"),
            ({"email": "ab\u0001c@example.com"}, "INVALID_EMAIL"),
            ({"email": "abc@exa\u007fmple.com"}, "INVALID_EMAIL"),
            ({"email": "ab\u0085c@example.com"}, "INVALID_EMAIL"),
            ({"username": "\u200b\u200b\u200b"}, "INVALID_USERNAME"),
            ({"username": "\u3000\u3000\u3000\u3000"}, "INVALID_USERNAME"),
            ({"username": "\u2800\u2800\u2800"}, "INVALID_USERNAME"),
            ({"username": "\u00a0\u200d\ufeff\u2060"}, "INVALID_USERNAME"),
            ({"username": "tra\u0000der"}, "INVALID_USERNAME"),
            ({"username": "tra\u001bder"}, "INVALID_USERNAME"),
        ]
        for change, code in cases:
            with self.subTest(change=change):
                form = dict({"email": new_email(), "username": "trader", "password": self.password, "code": "123456"}, **change)
                status, _, body = self.service.post("/api/auth/register", form)
                self.assertEqual((status, self.detail(body)["code"]), (400, code), body)
        cid, answer = self.captcha()
        status, _, body = self.service.post("/api/auth/send-code", {"email": "a\u0000@b.example.com", "captcha_id": cid, "captcha": answer})
        self.assertEqual((status, self.detail(body)["code"]), (400, "INVALID_EMAIL"))
        # Names in any script with visible characters stay welcome.
        email = new_email()
        cid, answer = self.captcha()
        self.assertEqual(self.service.post("/api/auth/send-code", {"email": email, "captcha_id": cid, "captcha": answer})[0], 200)
        status, _, body = self.service.post("/api/auth/register", {"email": email, "username": "交易员", "password": self.password,
                                                                   "code": self.latest_code(email)})
        self.assertEqual((status, body["user"]["username"]), (200, "交易员"))

    def test_a_registration_whose_write_fails_keeps_its_code(self):
        email = new_email()
        cid, answer = self.captcha()
        self.assertEqual(self.service.post("/api/auth/send-code", {"email": email, "captcha_id": cid, "captcha": answer})[0], 200)
        form = {"email": email, "username": "trader", "password": self.password, "code": self.latest_code(email)}
        # Another writer holds the database: the account cannot be written (as on a full disk).
        blocker = sqlite3.connect(os.path.join(self.service.data_dir, "devservice.sqlite3"), timeout=1, isolation_level=None)
        try:
            blocker.execute("BEGIN EXCLUSIVE")
            status, _, body = self.service.post("/api/auth/register", form)
            self.assertEqual(status, 500, body)
        finally:
            blocker.execute("ROLLBACK")
            blocker.close()
        status, _, body = self.service.post("/api/auth/register", form)
        self.assertEqual((status, body.get("email")), (200, email), body)

    def test_database_files_are_private(self):
        self.register()
        base = os.path.join(self.service.data_dir, "devservice.sqlite3")
        for path in (base, base + "-wal", base + "-shm"):
            with self.subTest(path=os.path.basename(path)):
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

    def test_dev_endpoints_answer_only_requests_addressed_to_the_service(self):
        port = self.service.port
        cases = [("localhost:%d" % port, 200), ("127.0.0.1:%d" % port, 200), ("LOCALHOST:%d" % port, 200),
                 ("rebound.example:%d" % port, 403), ("rebound.example", 403), ("localhost.rebound.example:%d" % port, 403),
                 ("127.0.0.1:%d" % (port + 1), 403)]
        for host, expected in cases:
            with self.subTest(host=host):
                status, _, body = self.service.get("/api/dev/mailbox?email=a@b.example.com", headers={"Host": host})
                self.assertEqual(status, expected, body)
                status, _, _ = self.service.get("/api/dev/captcha?id=x", headers={"Host": host})
                self.assertEqual(status, 404 if expected == 200 else 403)

    def test_browser_session_cookie(self):
        email, token = self.register()
        status, res, _ = self.service.post("/api/auth/session", token=token, headers={"X-OMBRIX-Session": "web"})
        self.assertEqual(status, 200)
        cookie = res.getheader("Set-Cookie")
        self.assertIn("HttpOnly", cookie)
        self.assertIn("Secure", cookie)
        pair = cookie.split(";")[0]
        self.assertEqual(self.service.get("/api/auth/me", headers={"Cookie": pair})[0], 200)

    def test_secrets_never_reach_the_log(self):
        email, token = self.register(password="log check password")
        log = self.service.log_text()
        self.assertNotIn(token, log)
        self.assertNotIn("log check password", log)
        self.assertIn("event=dev_mailbox", log)


class ExpiredCodes(ServiceTestCase):
    service_args = ("--dev-code-ttl", "1")

    def test_code_expires(self):
        email = new_email()
        cid, answer = self.captcha()
        self.assertEqual(self.service.post("/api/auth/send-code", {"email": email, "captcha_id": cid, "captcha": answer})[0], 200)
        box = self.service.get("/api/dev/mailbox?email=" + email)[2]["latest"]
        # Waiting for the lifetime to pass is the behaviour under test.
        time.sleep(max(0, (box["expires_at_ms"] - time.time() * 1000) / 1000) + 0.3)
        status, _, body = self.service.post("/api/auth/register", {"email": email, "username": "trader",
                                                                   "password": "password 123", "code": box["code"]})
        self.assertEqual(status, 400)
        self.assertEqual(body["detail"]["message"], "验证码错误或已过期")
        self.assertEqual(body["detail"]["code"], "CODE_EXPIRED")


class Restart(unittest.TestCase):
    def test_accounts_sessions_and_favourites_survive_a_restart(self):
        first = Service()
        try:
            helper = AuthFlows()
            helper.service = first
            email, token = helper.register()
            self.assertEqual(first.post("/api/favorites", {"symbol": "SOLUSDT"}, token=token)[0], 200)
            self.assertEqual(first.stop(signal.SIGTERM), 0)
            self.assertIn("event=stopped", first.log_text())
            database = os.path.join(first.data_dir, "devservice.sqlite3")
            os.chmod(database, 0o644)  # as an older version left it
            second = Service(data_dir=first.data_dir)
            try:
                self.assertEqual(stat.S_IMODE(os.stat(database).st_mode), 0o600)
                self.assertEqual(second.get("/api/auth/me", token=token)[2]["email"], email)
                self.assertEqual([f["symbol"] for f in second.get("/api/favorites", token=token)[2]], ["SOLUSDT"])
                helper.service = second
                self.assertTrue(helper.login(email))
            finally:
                second.stop(signal.SIGINT)
        finally:
            first.cleanup()


class RegisteredAddress(unittest.TestCase):
    def test_send_code_answers_a_registered_address_like_a_new_one_without_sending(self):
        first = Service()
        try:
            helper = AuthFlows()
            helper.service = first
            email, _ = helper.register()
            first.stop()
            # A later start: the per-address resend wait of the registration is over.
            second = Service(data_dir=first.data_dir)
            try:
                helper.service = second
                answers = []
                for address in (email, new_email()):
                    cid, answer = helper.captcha()
                    status, _, body = second.post("/api/auth/send-code", {"email": address, "captcha_id": cid, "captcha": answer})
                    answers.append((status, body))
                self.assertEqual(answers[0], answers[1])
                self.assertEqual(answers[0][0], 200)
                self.assertEqual(second.get("/api/dev/mailbox?email=" + email)[2]["messages"], [])
            finally:
                second.stop()
        finally:
            first.cleanup()


class WithoutDevSwitch(unittest.TestCase):
    def test_dev_endpoints_do_not_exist(self):
        service = Service(dev_mailbox=False)
        try:
            self.assertEqual(service.get("/api/dev/mailbox?email=a@b.co")[0], 404)
            self.assertEqual(service.get("/api/dev/captcha?id=x")[0], 404)
        finally:
            service.cleanup()

    def test_without_a_mail_transport_codes_are_refused_and_never_logged(self):
        service = Service(dev_mailbox=False)
        try:
            self.assertIn("event=mail_unavailable", service.log_text())
            requests = [
                ("/api/auth/send-code", {"email": new_email(), "captcha_id": "x", "captcha": "1234"}),
                ("/api/auth/login", {"flow": "email-otp-v1", "email": new_email(), "password": "some password",
                                     "captcha_id": "x", "captcha": "1234"}),
                ("/api/auth/password-reset/start", {"flow": "email-otp-v1", "email": new_email(), "password": "",
                                                    "captcha_id": "x", "captcha": "1234"}),
                ("/api/auth/login/resend", {"challenge_id": "x"}),
                ("/api/auth/password-reset/resend", {"challenge_id": "x"}),
            ]
            for path, body in requests:
                with self.subTest(path=path):
                    status, _, answer = service.post(path, body)
                    self.assertEqual(status, 503, answer)
                    self.assertEqual(answer["detail"]["code"], "MAIL_UNAVAILABLE")
                    self.assertTrue(answer["detail"]["message"])
        finally:
            service.stop()
            log = service.log_text()
            service.cleanup()
        self.assertNotIn("dev_mailbox to=", log)
        self.assertNotIn("code=", log)

    def test_code_lifetime_switch_needs_the_dev_mailbox(self):
        import subprocess
        from devservice_harness import BINARY
        res = subprocess.run([BINARY, "--dev-code-ttl", "5"], capture_output=True, timeout=10)
        self.assertEqual(res.returncode, 2)
        res = subprocess.run([BINARY, "--plain-http", "--bind", "0.0.0.0"], capture_output=True, timeout=10)
        self.assertEqual(res.returncode, 2)


if __name__ == "__main__":
    unittest.main()
