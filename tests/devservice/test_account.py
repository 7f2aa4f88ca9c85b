"""Account routes: profile edits, password change and deletion confirmed by e-mail, settings sync, release."""
import os
import sqlite3
import unittest

from devservice_harness import ServiceTestCase
from test_account_support import PASSWORD, error_code, login, mailbox_code, register, start_login


class AccountRoutes(ServiceTestCase):
    service_args = ("--dev-release", "1.5.0")

    def put(self, path, body, token):
        return self.service.request("PUT", path, body=body, token=token)

    def confirmed_challenge(self, token, email, purpose, new_password=""):
        status, _, verified = self.service.post("/api/auth/security/verify", {"purpose": purpose, "old_password": PASSWORD},
                                                token=token)
        self.assertEqual(status, 200, verified)
        status, _, sent = self.service.post("/api/auth/security/send-code", {
            "challenge_id": verified["challenge_id"], "new_password": new_password, "confirm_password": new_password},
            token=token)
        self.assertEqual(status, 200, sent)
        return verified["challenge_id"], mailbox_code(self.service, email)

    def test_profile_update_validates_and_returns_the_profile(self):
        email, token = register(self.service)
        for body, code in [({"username": "  ab  "}, "INVALID_USERNAME"), ({"username": "x" * 31}, "INVALID_USERNAME"),
                           ({"avatar_id": "dragon"}, "INVALID_AVATAR")]:
            status, _, answer = self.put("/api/auth/profile", body, token)
            self.assertEqual((status, error_code(answer)), (400, code), body)
        status, _, profile = self.put("/api/auth/profile", {"username": "  新的名字  ", "avatar_id": "owl"}, token)
        self.assertEqual(status, 200, profile)
        self.assertEqual((profile["display_name"], profile["avatar_id"], profile["email"]), ("新的名字", "owl", email))
        status, _, profile = self.put("/api/auth/profile", {"avatar_id": "fox"}, token)
        self.assertEqual((profile["display_name"], profile["avatar_id"]), ("新的名字", "fox"))
        _, _, me = self.service.get("/api/auth/me", token=token)
        self.assertEqual((me["display_name"], me["avatar_id"], me["can_access_admin"]), ("新的名字", "fox", False))
        self.assertEqual(self.put("/api/auth/profile", {"avatar_id": "fox"}, None)[0], 401)

    def test_wrong_current_password_is_refused(self):
        _, token = register(self.service)
        status, _, body = self.service.post("/api/auth/security/verify", {"purpose": "password", "old_password": "nope"},
                                            token=token)
        self.assertEqual((status, error_code(body)), (400, "INVALID_PASSWORD"))

    def test_password_change_signs_out_the_other_sessions(self):
        email, token = register(self.service)
        other = login(self.service, email)
        challenge, code = self.confirmed_challenge(token, email, "password", "a new password 2")
        wrong = "000000" if code != "000000" else "111111"
        status, _, body = self.service.post("/api/auth/change-password", {"challenge_id": challenge, "code": wrong}, token=token)
        self.assertEqual((status, error_code(body)), (400, "INVALID_CODE"))
        status, _, body = self.service.post("/api/auth/change-password", {"challenge_id": challenge, "code": code}, token=token)
        self.assertEqual(status, 200, body)
        self.assertEqual(self.service.get("/api/auth/me", token=other)[0], 401)
        self.assertEqual(self.service.get("/api/auth/me", token=token)[0], 200)
        self.assertEqual(start_login(self.service, email)[0], 400)
        login(self.service, email, "a new password 2")
        # The challenge was spent.
        status, _, body = self.service.post("/api/auth/change-password", {"challenge_id": challenge, "code": code}, token=token)
        self.assertEqual(status, 400)

    def test_send_code_checks_the_new_password_and_waits_before_resending(self):
        email, token = register(self.service)
        _, _, verified = self.service.post("/api/auth/security/verify", {"purpose": "password", "old_password": PASSWORD},
                                           token=token)
        for new, confirm in [("short", "short"), ("long enough 1", "long enough 2")]:
            status, _, _ = self.service.post("/api/auth/security/send-code", {
                "challenge_id": verified["challenge_id"], "new_password": new, "confirm_password": confirm}, token=token)
            self.assertEqual(status, 400, new)
        body = {"challenge_id": verified["challenge_id"], "new_password": "long enough 1", "confirm_password": "long enough 1"}
        self.assertEqual(self.service.post("/api/auth/security/send-code", body, token=token)[0], 200)
        self.assertEqual(self.service.post("/api/auth/security/send-code", body, token=token)[0], 429)

    def test_a_challenge_belongs_to_its_purpose_and_user(self):
        email, token = register(self.service)
        _, intruder = register(self.service)
        challenge, code = self.confirmed_challenge(token, email, "password", "a new password 2")
        status, _, _ = self.service.post("/api/auth/delete", {"challenge_id": challenge, "code": code}, token=intruder)
        self.assertEqual(status, 400)
        status, _, _ = self.service.post("/api/auth/delete", {"challenge_id": challenge, "code": code}, token=token)
        self.assertEqual(status, 400)
        self.assertEqual(self.service.get("/api/auth/me", token=token)[0], 200)

    def test_deleting_the_account_removes_it(self):
        email, token = register(self.service)
        self.put("/api/v1/user/settings", {"settings": {"ombrix-school": "wyckoff"}}, token)
        challenge, code = self.confirmed_challenge(token, email, "delete")
        status, _, body = self.service.post("/api/auth/delete", {"challenge_id": challenge, "code": code}, token=token)
        self.assertEqual(status, 200, body)
        self.assertEqual(self.service.get("/api/auth/me", token=token)[0], 401)
        status, _, body = start_login(self.service, email)
        self.assertEqual(status, 400, body)
        db = sqlite3.connect(os.path.join(self.service.data_dir, "devservice.sqlite3"))
        self.assertEqual(db.execute("SELECT COUNT(*) FROM users WHERE email = ?", (email,)).fetchone()[0], 0)
        self.assertEqual(db.execute("SELECT COUNT(*) FROM user_settings WHERE user_id NOT IN (SELECT id FROM users)").fetchone()[0], 0)
        db.close()

    def test_settings_keep_only_the_synchronised_keys(self):
        _, token = register(self.service)
        _, other = register(self.service)
        status, _, _ = self.put("/api/v1/user/settings", {"settings": {
            "ombrix-school": "chan", "ombrix-ind-params": '{"ma":[5,10]}', "unrelated": "x"}}, token)
        self.assertEqual(status, 200)
        self.put("/api/v1/user/settings", {"settings": {"ombrix-school": "wyckoff"}}, token)
        _, _, answer = self.service.get("/api/v1/user/settings", token=token)
        self.assertEqual(answer["settings"], {"ombrix-school": "wyckoff", "ombrix-ind-params": '{"ma":[5,10]}'})
        self.assertEqual(self.service.get("/api/v1/user/settings", token=other)[2]["settings"], {})
        for bad in [{"settings": {"ombrix-school": 3}}, {"settings": "x"}, {}]:
            self.assertEqual(self.put("/api/v1/user/settings", bad, token)[0], 400, bad)
        self.assertEqual(self.service.get("/api/v1/user/settings")[0], 401)

    def test_release_names_downloads_on_the_service_origin(self):
        status, _, release = self.service.get("/api/desktop/release")
        self.assertEqual(status, 200, release)
        self.assertEqual(release["version"], "1.5.0")
        origin = "https://localhost:%d" % self.service.port
        self.assertEqual(release["downloads"]["windows"]["url"], origin + "/downloads/desktop/Ombrix-View-1.5.0.exe")
        self.assertEqual(release["downloads"]["macos"]["url"], origin + "/downloads/desktop/Ombrix-View-1.5.0.dmg")


if __name__ == "__main__":
    unittest.main()
