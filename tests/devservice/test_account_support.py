"""Shared steps of the account and admin suites: registering, signing in, reading the dev mailbox, and a
TOTP generator of the test's own (RFC 6238, SHA-1, 30 s, six digits)."""
import base64
import hashlib
import hmac
import struct
import time
import urllib.parse
import uuid

PASSWORD = "correct horse 1"


def new_email(domain="example.com"):
    return "acct-%s@%s" % (uuid.uuid4().hex[:10], domain)


def mailbox_code(service, email):
    status, _, box = service.get("/api/dev/mailbox?email=" + urllib.parse.quote(email))
    assert status == 200, box
    assert box["latest"], "no mail for " + email
    return box["latest"]["code"]


def captcha(service):
    _, _, body = service.get("/api/auth/captcha")
    _, _, answer = service.get("/api/dev/captcha?id=" + urllib.parse.quote(body["captcha_id"]))
    return body["captcha_id"], answer["answer"]


def register(service, email=None, password=PASSWORD):
    email = email or new_email()
    cid, answer = captcha(service)
    status, _, sent = service.post("/api/auth/send-code", {"email": email, "captcha_id": cid, "captcha": answer})
    assert status == 200, sent
    status, _, body = service.post("/api/auth/register", {"email": email, "username": "trader", "password": password,
                                                           "code": mailbox_code(service, email), "invite_code": ""})
    assert status == 200, body
    return email, body["token"]


def start_login(service, email, password=PASSWORD):
    cid, answer = captcha(service)
    return service.post("/api/auth/login", {"flow": "email-otp-v1", "email": email, "password": password,
                                            "captcha_id": cid, "captcha": answer})


def login(service, email, password=PASSWORD):
    status, _, challenge = start_login(service, email, password)
    assert status == 200, challenge
    status, _, body = service.post("/api/auth/login/verify", {"challenge_id": challenge["challenge_id"],
                                                              "code": mailbox_code(service, email)})
    assert status == 200, body
    return body["token"]


def totp(secret_base32, at=None, digits=6):
    key = base64.b32decode(secret_base32 + "=" * (-len(secret_base32) % 8))
    counter = int((time.time() if at is None else at) // 30)
    mac = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    value = (struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF) % (10 ** digits)
    return str(value).zfill(digits)


def error_code(body):
    detail = body.get("detail") if isinstance(body, dict) else None
    return detail.get("code") if isinstance(detail, dict) else None
