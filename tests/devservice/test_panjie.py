"""Analysis requests of the local service: the NDJSON stream (progress lines, then the result), the
recovery poll (pending, completed with the streamed record, failed), the development faults that cut
the connection mid-stream or answer 502, and that those faults do nothing without the development flag."""
import http.client
import json
import shutil
import socket
import ssl
import tempfile
import time
import unittest
import urllib.parse
import uuid

from devservice_harness import Service

PHASES = ["preparing", "fetching_klines", "computing_structure", "checking_period", "reviewing_ai",
          "validating_result", "preparing_result", "saving_result"]


def register(service):
    email = "panjie-%s@ombrix.test" % uuid.uuid4().hex[:10]
    _, _, captcha = service.get("/api/auth/captcha")
    _, _, answer = service.get("/api/dev/captcha?id=" + urllib.parse.quote(captcha["captcha_id"]))
    status, _, sent = service.post("/api/auth/send-code", {"email": email, "captcha_id": captcha["captcha_id"],
                                                          "captcha": answer["answer"]})
    assert status == 200, sent
    _, _, box = service.get("/api/dev/mailbox?email=" + urllib.parse.quote(email))
    status, _, body = service.post("/api/auth/register", {"email": email, "username": "panjie",
                                                          "password": "panjie-pass-1", "code": box["latest"]["code"]})
    assert status == 200, body
    return body["token"]


def analyze_body(request_id, symbol="BTCUSDT", school="缠论", timeframe="4h", **extra):
    body = {"symbol": symbol, "force": False, "school": school, "timeframe": timeframe, "progress": True,
            "auto_timeframe": True, "request_id": request_id}
    body.update(extra)
    return body


def raw_exchange(service, method, path, body, headers, wrap_tls=False, version="1.1"):
    """Sends one request over a bare socket and returns (head, raw body bytes) read until the peer closes."""
    payload = json.dumps(body).encode()
    sock = socket.create_connection(("127.0.0.1", service.port), timeout=15)
    if wrap_tls:
        sock = service.ssl_context().wrap_socket(sock, server_hostname="localhost")
    lines = ["%s %s HTTP/%s" % (method, path, version), "Host: localhost", "Connection: close",
             "Content-Type: application/json", "Content-Length: %d" % len(payload)]
    lines += ["%s: %s" % item for item in headers.items()]
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + payload)
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ssl.SSLError, ConnectionResetError):
        pass  # a dropped TLS connection ends without a close notification
    finally:
        sock.close()
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode(), rest


def dechunk(raw):
    """Decodes a chunked body; returns (payload, finished) where finished means the last chunk arrived."""
    out = b""
    while raw:
        size_line, sep, raw = raw.partition(b"\r\n")
        if not sep:
            return out, False
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            return out, True
        if len(raw) < size + 2:
            return out + raw[:size], False
        out += raw[:size]
        raw = raw[size + 2:]
    return out, False


def ndjson(payload):
    return [json.loads(line) for line in payload.decode().split("\n") if line.strip()]


class PanjieCase(unittest.TestCase):
    plain = True
    dev_mailbox = True

    @classmethod
    def setUpClass(cls):
        cls.service = Service(plain=cls.plain, dev_mailbox=cls.dev_mailbox)
        cls.token = register(cls.service)

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def stream(self, body, headers=None, token=None, arrivals=None):
        """POSTs an analysis and reads the stream line by line; returns (status, content type, records).
        With `arrivals` (a list), the arrival time of every line is appended to it."""
        conn = self.service.connection()
        hdrs = {"Content-Type": "application/json", "Authorization": "Bearer " + (token or self.token)}
        hdrs.update(headers or {})
        try:
            conn.request("POST", "/api/panjie/analyze", body=json.dumps(body).encode(), headers=hdrs)
            res = conn.getresponse()
            if res.status != 200:
                return res.status, res.getheader("Content-Type"), json.loads(res.read())
            records = []
            while True:
                line = res.readline()
                if not line:
                    break
                records.append(json.loads(line))
                if arrivals is not None:
                    arrivals.append(time.monotonic())
            return res.status, res.getheader("Content-Type"), records
        finally:
            conn.close()

    def poll(self, request_id, token=None):
        return self.service.get("/api/panjie/requests/analyze/" + request_id, token=token or self.token)

    def poll_until_settled(self, request_id, limit=15):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            status, _, body = self.poll(request_id)
            self.assertEqual(status, 200, body)
            if body["state"] != "pending":
                return body
            time.sleep(0.1)
        self.fail("the analysis stayed pending")


class StreamAndPoll(PanjieCase):
    def test_stream_sends_progress_lines_then_the_result_and_the_poll_returns_the_same_record(self):
        request_id = str(uuid.uuid4())
        arrivals = []
        status, ctype, records = self.stream(analyze_body(request_id), arrivals=arrivals)
        self.assertEqual(status, 200)
        self.assertIn("application/x-ndjson", ctype)
        # Streamed, not buffered: the first progress line arrives while the analysis still runs (it takes 2.5 s).
        self.assertGreater(arrivals[-1] - arrivals[0], 1.0)
        *progress, last = records
        self.assertEqual([r["phase"] for r in progress], PHASES)
        self.assertTrue(all(r["type"] == "progress" for r in progress))
        self.assertEqual(progress[3]["timeframe"], "4h")
        self.assertEqual(last["type"], "result")
        result = last["data"]
        self.assertEqual((result["packet"]["symbol"], result["packet"]["school"], result["packet"]["timeframe"]),
                         ("BTCUSDT", "缠论", "4h"))
        self.assertGreater(result["packet"]["reference_price"], 0)
        self.assertIn(result["analysis"]["bias"], ("看多", "看空", "震荡"))
        self.assertTrue(0 <= result["analysis"]["confidence"] <= 100)
        self.assertTrue(result["history_id"] and result["analyzed_at"])

        status, _, polled = self.poll(request_id)
        self.assertEqual(status, 200)
        self.assertEqual(polled["state"], "completed")
        self.assertEqual(polled["result"], result)

    def test_joint_school_marks_a_multi_timeframe_packet(self):
        _, _, records = self.stream(analyze_body(str(uuid.uuid4()), school="ICT/SMC", timeframe="1h"))
        self.assertEqual(records[-1]["data"]["packet"]["analysis_scope"], "multi_timeframe")

    def test_cut_stream_is_pending_then_completed_and_equals_the_replayed_stream(self):
        request_id = str(uuid.uuid4())
        head, raw = raw_exchange(self.service, "POST", "/api/panjie/analyze", analyze_body(request_id),
                                 {"Authorization": "Bearer " + self.token, "X-Ombrix-Dev-Fault": "cut-after-2"})
        self.assertIn("200", head.split("\r\n")[0])
        self.assertIn("transfer-encoding: chunked", head.lower())
        payload, finished = dechunk(raw)
        self.assertFalse(finished, "the body must end without its last chunk")
        self.assertEqual([r["phase"] for r in ndjson(payload)], PHASES[:2])

        status, _, pending = self.poll(request_id)
        self.assertEqual((status, pending["state"]), (200, "pending"))
        completed = self.poll_until_settled(request_id)
        self.assertEqual(completed["state"], "completed")

        status, _, replay = self.stream(analyze_body(request_id))
        self.assertEqual(status, 200)
        self.assertEqual(replay[-1]["data"], completed["result"])

    def test_an_http10_client_gets_the_stream_without_chunks_ended_by_the_close(self):
        head, raw = raw_exchange(self.service, "POST", "/api/panjie/analyze", analyze_body(str(uuid.uuid4())),
                                 {"Authorization": "Bearer " + self.token}, version="1.0")
        self.assertIn("200", head.split("\r\n")[0])
        self.assertNotIn("transfer-encoding", head.lower())
        records = ndjson(raw)
        self.assertEqual([r["phase"] for r in records[:-1]], PHASES)
        self.assertEqual(records[-1]["type"], "result")

    def test_cut_over_tls_drops_the_connection_mid_body(self):
        service = Service(plain=False)
        try:
            token = register(service)
            head, raw = raw_exchange(service, "POST", "/api/panjie/analyze", analyze_body(str(uuid.uuid4())),
                                     {"Authorization": "Bearer " + token, "X-Ombrix-Dev-Fault": "cut-after-1"},
                                     wrap_tls=True)
            self.assertIn("200", head.split("\r\n")[0])
            payload, finished = dechunk(raw)
            self.assertFalse(finished)
            self.assertEqual(len(ndjson(payload)), 1)
        finally:
            service.cleanup()

    def test_armed_502_answers_the_gateway_error_while_the_analysis_completes(self):
        status, _, armed = self.service.post("/api/dev/fault", {"path": "/api/panjie/analyze", "mode": "status",
                                                                "status": 502})
        self.assertEqual(status, 200, armed)
        request_id = str(uuid.uuid4())
        status, _, body = self.stream(analyze_body(request_id))
        self.assertEqual(status, 502)
        self.assertIn("message", body["detail"])
        self.assertEqual(self.poll_until_settled(request_id)["state"], "completed")
        # One-shot: the next request streams normally.
        self.assertEqual(self.stream(analyze_body(str(uuid.uuid4())))[0], 200)

    def test_failed_analysis_reports_failed_and_a_retry_with_the_same_id_runs_again(self):
        request_id = str(uuid.uuid4())
        status, _, records = self.stream(analyze_body(request_id), headers={"X-Ombrix-Dev-Fault": "fail"})
        self.assertEqual(status, 200)
        envelope = records[-1]["data"]
        self.assertTrue(envelope["_ombrix_error"])
        self.assertEqual(self.poll(request_id)[2]["state"], "failed")
        status, _, records = self.stream(analyze_body(request_id))
        self.assertEqual(records[-1]["data"]["packet"]["symbol"], "BTCUSDT")
        self.assertEqual(self.poll(request_id)[2]["state"], "completed")

    def test_without_progress_the_answer_is_the_plain_record(self):
        status, res, body = self.service.post("/api/panjie/analyze", analyze_body(str(uuid.uuid4()), progress=False),
                                              token=self.token)
        self.assertEqual(status, 200)
        self.assertEqual(res.getheader("Content-Type"), "application/json")
        self.assertEqual(body["packet"]["school"], "缠论")


class RequestChecks(PanjieCase):
    def test_rejected_requests(self):
        cases = [
            ("no sign-in", analyze_body(str(uuid.uuid4())), "nobody", 401),
            ("unknown school", analyze_body(str(uuid.uuid4()), school="占星"), None, 400),
            ("unsupported timeframe", analyze_body(str(uuid.uuid4()), timeframe="5m"), None, 400),
            ("unknown symbol", analyze_body(str(uuid.uuid4()), symbol="NOPEUSDT"), None, 404),
            ("malformed symbol", analyze_body(str(uuid.uuid4()), symbol="btc"), None, 400),
            ("bad request id", analyze_body("../etc/passwd"), None, 400),
            ("progress not a flag", analyze_body(str(uuid.uuid4()), progress="yes"), None, 400),
            ("school not a text", analyze_body(str(uuid.uuid4()), school=7), None, 400),
            ("unknown fault", analyze_body(str(uuid.uuid4())), None, 400),
        ]
        for name, body, token, expected in cases:
            with self.subTest(name):
                headers = {"X-Ombrix-Dev-Fault": "explode"} if name == "unknown fault" else None
                if token == "nobody":
                    status, _, _ = self.service.post("/api/panjie/analyze", body)
                else:
                    status, _, _ = self.stream(body, headers=headers)
                self.assertEqual(status, expected)

    def test_request_id_reused_for_another_view_is_a_conflict(self):
        request_id = str(uuid.uuid4())
        self.assertEqual(self.stream(analyze_body(request_id))[0], 200)
        status, _, body = self.stream(analyze_body(request_id, symbol="ETHUSDT"))
        self.assertEqual(status, 409)
        self.assertEqual(body["detail"]["code"], "REQUEST_ID_CONFLICT")

    def test_poll_is_scoped_to_the_owner(self):
        request_id = str(uuid.uuid4())
        self.stream(analyze_body(request_id))
        other = register(self.service)
        self.assertEqual(self.poll(request_id, token=other)[0], 404)
        self.assertEqual(self.poll(str(uuid.uuid4()))[0], 404)
        self.assertEqual(self.service.get("/api/panjie/requests/analyze/" + request_id)[0], 401)

    def test_fault_switch_rejects_bad_input(self):
        for body in ({"mode": "cut", "after_lines": -1}, {"mode": "status", "status": 200}, {"mode": "boom"},
                     {"mode": 3}, {"mode": "cut", "path": 12},
                     {"path": "/api/symbols", "mode": "cut"}):
            with self.subTest(body=body):
                self.assertEqual(self.service.post("/api/dev/fault", body)[0], 400)


class FaultsNeedTheDevelopmentFlag(unittest.TestCase):
    def test_fault_header_and_switch_are_inert_without_the_flag(self):
        data_dir = tempfile.mkdtemp(prefix="devservice-panjie-")
        try:
            dev = Service(data_dir=data_dir, plain=True)
            token = register(dev)
            dev.stop()
            service = Service(data_dir=data_dir, plain=True, dev_mailbox=False)
            try:
                self.assertEqual(service.post("/api/dev/fault", {"mode": "cut"})[0], 404)
                head, raw = raw_exchange(service, "POST", "/api/panjie/analyze", analyze_body(str(uuid.uuid4())),
                                         {"Authorization": "Bearer " + token, "X-Ombrix-Dev-Fault": "cut-after-1"})
                payload, finished = dechunk(raw)
                self.assertTrue(finished)
                self.assertEqual(ndjson(payload)[-1]["type"], "result")
            finally:
                service.stop()
        finally:
            shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
