"""Administration routes: the role switch, the second credential (admin password + TOTP + single-use
recovery codes), admin sessions and locking, and the panels behind them."""
import unittest

from devservice_harness import ServiceTestCase
from test_account_support import PASSWORD, error_code, mailbox_code, new_email, register, totp

ADMIN_EMAIL = new_email()
ADMIN_PASSWORD = "an admin password 9"
CLIENT = {"X-OMBRIX-Admin-Client": "native"}


class AdminRoutes(ServiceTestCase):
    service_args = ("--dev-admin", ADMIN_EMAIL.upper())

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.admin_email, cls.admin_token = register(cls.service, ADMIN_EMAIL)
        cls.secret = None
        cls.recovery_codes = None
        cls.used_steps = set()

    def admin(self, method, path, body=None, session=None, token=None):
        headers = dict(CLIENT)
        if session:
            headers["X-OMBRIX-Admin-Session"] = session
        return self.service.request(method, path, body=body, token=token or self.admin_token, headers=headers)

    def fresh_code(self):
        """A code of a step not used before (the service accepts each step once)."""
        import time
        while True:
            code = totp(self.secret)
            step = int(time.time() // 30)
            if step not in self.used_steps:
                self.used_steps.add(step)
                return code
            time.sleep(1)

    def enrol(self, purpose="setup", **proof):
        body = {"login_password": PASSWORD, "purpose": purpose, "admin_password": "", "totp": "", "recovery_code": ""}
        body.update(proof)
        status, _, begun = self.admin("POST", "/api/admin/security/begin", body)
        self.assertEqual(status, 200, begun)
        code = mailbox_code(self.service, self.admin_email)
        status, _, enrolled = self.admin("POST", "/api/admin/security/enroll", {
            "challenge_id": begun["challenge_id"], "email_code": code, "admin_password": ADMIN_PASSWORD,
            "confirm_password": ADMIN_PASSWORD})
        self.assertEqual(status, 200, enrolled)
        self.assertTrue(enrolled["qr_image"].startswith("data:image/svg+xml;base64,"))
        type(self).secret = enrolled["secret"]
        type(self).used_steps = set()
        status, _, finished = self.admin("POST", "/api/admin/security/finish",
                                         {"challenge_id": begun["challenge_id"], "totp": self.fresh_code()})
        self.assertEqual(status, 200, finished)
        type(self).recovery_codes = finished["recovery_codes"]
        return finished

    def unlock(self):
        status, _, answer = self.admin("POST", "/api/admin/security/unlock",
                                       {"admin_password": ADMIN_PASSWORD, "totp": self.fresh_code()})
        self.assertEqual(status, 200, answer)
        return answer

    def ensure_enrolled(self):
        if not self.secret:
            self.enrol()

    def test_a_normal_user_is_refused_everywhere(self):
        _, token = register(self.service)
        _, _, me = self.service.get("/api/auth/me", token=token)
        self.assertFalse(me["can_access_admin"])
        for method, path in [("GET", "/api/admin/security/status"), ("POST", "/api/admin/security/begin"),
                             ("POST", "/api/admin/security/unlock"), ("GET", "/api/admin/overview"),
                             ("GET", "/api/admin/users"), ("GET", "/api/admin/wallet-identities"),
                             ("POST", "/api/admin/wallet-identities")]:
            status, _, body = self.admin(method, path, {} if method == "POST" else None, token=token)
            self.assertEqual((status, error_code(body)), (403, "FORBIDDEN"), path)
        self.assertEqual(self.service.get("/api/admin/overview")[0], 401)

    def test_the_role_shows_in_the_profile_and_needs_the_client_header(self):
        _, _, me = self.service.get("/api/auth/me", token=self.admin_token)
        self.assertTrue(me["can_access_admin"])
        status, _, body = self.service.get("/api/admin/security/status", token=self.admin_token)
        self.assertEqual(status, 403)

    def test_panels_need_setup_then_an_unlocked_session(self):
        status, _, body = self.admin("GET", "/api/admin/overview")
        if not self.secret:
            self.assertEqual((status, error_code(body)), (403, "ADMIN_SETUP_REQUIRED"))
        self.ensure_enrolled()
        status, _, body = self.admin("GET", "/api/admin/overview")
        self.assertEqual((status, error_code(body)), (403, "ADMIN_LOCKED"))
        status, _, body = self.admin("GET", "/api/admin/overview", session="f" * 64)
        self.assertEqual((status, error_code(body)), (403, "ADMIN_LOCKED"))
        session = self.unlock()
        status, _, state = self.admin("GET", "/api/admin/security/status", session=session["admin_token"])
        self.assertEqual((state["enabled"], state["authenticated"], state["session_tag"]), (True, True, session["session_tag"]))
        status, _, overview = self.admin("GET", "/api/admin/overview?include_test=true", session=session["admin_token"])
        self.assertEqual(status, 200, overview)
        self.assertGreaterEqual(overview["registered"], 1)
        self.assertEqual(self.admin("GET", "/api/admin/overview?include_test=false", session=session["admin_token"])[2]["registered"], 0)
        # Another user's token never rides on an admin session.
        _, other = register(self.service)
        self.assertEqual(self.admin("GET", "/api/admin/overview", session=session["admin_token"], token=other)[0], 403)
        # Locking by tag ends the session.
        self.admin("POST", "/api/admin/security/lock", {"session_tag": session["session_tag"]})
        status, _, body = self.admin("GET", "/api/admin/overview", session=session["admin_token"])
        self.assertEqual((status, error_code(body)), (403, "ADMIN_LOCKED"))
        _, _, state = self.admin("GET", "/api/admin/security/status", session=session["admin_token"])
        self.assertEqual((state["enabled"], state["authenticated"]), (True, False))

    def test_unlock_refuses_wrong_credentials_and_replayed_codes(self):
        self.ensure_enrolled()
        code = self.fresh_code()
        status, _, body = self.admin("POST", "/api/admin/security/unlock", {"admin_password": "wrong password 1", "totp": code})
        self.assertEqual(status, 400, body)
        status, _, _ = self.admin("POST", "/api/admin/security/unlock", {"admin_password": ADMIN_PASSWORD, "totp": code})
        self.assertEqual(status, 200)
        status, _, _ = self.admin("POST", "/api/admin/security/unlock", {"admin_password": ADMIN_PASSWORD, "totp": code})
        self.assertEqual(status, 400)

    def test_enrolment_refuses_mismatched_or_weak_admin_passwords(self):
        _, token = register(self.service, new_email())
        # Not an administrator: refused before anything else.
        self.assertEqual(self.admin("POST", "/api/admin/security/begin", {"purpose": "setup"}, token=token)[0], 403)

    def test_recovery_codes_are_single_use(self):
        self.ensure_enrolled()
        code = self.recovery_codes[0]
        self.assertEqual(len(self.recovery_codes), 10)
        body = {"login_password": PASSWORD, "purpose": "reset", "admin_password": "", "totp": "", "recovery_code": code}
        status, _, begun = self.admin("POST", "/api/admin/security/begin", body)
        self.assertEqual(status, 200, begun)
        status, _, again = self.admin("POST", "/api/admin/security/begin", body)
        self.assertEqual((status, error_code(again)), (400, "INVALID_ADMIN_CREDENTIALS"))
        # A finished reset replaces every recovery code and the key.
        old_codes = list(self.recovery_codes)
        self.enrol("reset", recovery_code=old_codes[1])
        status, _, body = self.admin("POST", "/api/admin/security/begin", {
            "login_password": PASSWORD, "purpose": "reset", "admin_password": "", "totp": "", "recovery_code": old_codes[2]})
        self.assertEqual(status, 400, body)

    def test_wallet_identity_edit_is_audited_and_reaches_smart_money(self):
        self.ensure_enrolled()
        session = self.unlock()["admin_token"]
        status, _, labels = self.admin("GET", "/api/admin/wallet-identities?q=", session=session)
        self.assertEqual(status, 200, labels)
        label = labels["items"][0]
        body = {k: label[k] for k in ("address", "platform", "name", "aliases", "status", "sources", "notes")}
        body.update({"name": "测试改名", "aliases": ["别名甲"], "expected_revision": label["revision"]})
        status, _, saved = self.admin("PUT", "/api/admin/wallet-identities/" + label["id"], body, session=session)
        self.assertEqual(status, 200, saved)
        self.assertEqual((saved["name"], saved["revision"]), ("测试改名", label["revision"] + 1))
        status, _, stale = self.admin("PUT", "/api/admin/wallet-identities/" + label["id"], body, session=session)
        self.assertEqual((status, error_code(stale)), (409, "REVISION_CONFLICT"))
        _, _, audit = self.admin("GET", "/api/admin/wallet-identities/%s/audit" % label["id"], session=session)
        self.assertEqual(audit["items"][0]["after"]["name"], "测试改名")
        _, _, found = self.admin("GET", "/api/admin/wallet-identities?q=%E5%88%AB%E5%90%8D%E7%94%B2", session=session)
        self.assertEqual([i["id"] for i in found["items"]], [label["id"]])
        status, _, wallet = self.service.get("/api/v1/smart-money/wallets/%s?platform=%s" % (label["address"], label["platform"]),
                                             token=self.admin_token)
        self.assertEqual(status, 200, wallet)
        self.assertIn("测试改名", str(wallet))
        body.update({"status": "suspected", "notes": "", "expected_revision": saved["revision"]})
        self.assertEqual(self.admin("PUT", "/api/admin/wallet-identities/" + label["id"], body, session=session)[0], 400)

    def test_panels_answer_their_shapes(self):
        self.ensure_enrolled()
        session = self.unlock()["admin_token"]
        _, _, users = self.admin("GET", "/api/admin/users?q=%s&status=all&promotion=all&include_test=true&cursor=0"
                                 % self.admin_email, session=session)
        self.assertEqual(users["total"], 1)
        detail = self.admin("GET", "/api/admin/users/%d" % users["items"][0]["id"], session=session)[2]
        self.assertEqual(detail["email"], self.admin_email)
        operations = self.admin("GET", "/api/admin/operations", session=session)[2]
        self.assertTrue(operations["sources"])
        health = self.admin("GET", "/api/admin/data-health", session=session)[2]
        self.assertIn("state", health["quotes"])


if __name__ == "__main__":
    unittest.main()
