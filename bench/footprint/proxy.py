"""A relay in front of the local service that notes when the first service call is answered.

The host reaches the service at its built-in origin (TLS on port 8443), Chromium at a plain-HTTP port;
both listeners relay to the same plain-HTTP local service. The relay sees the requests in clear, so it
can tell the first call under /api/ (WebSocket upgrades aside) and stamp the first bytes answering it,
and the first message the service sends down a WebSocket (the tick stream) after its upgrade.

For a signed-in start in Chromium the relay also serves, on the page's own origin, a one-off page that
stores a session in local storage (`prime_page`), as a returning user's profile holds it.
"""
import re
import socket
import ssl
import threading
import time

PRIME_PATH = "/__footprint/prime"
PRIMED_PATH = "/__footprint/primed"


class ServiceRelay:
    def __init__(self, upstream_port, tls_port=None, tls_files=None):
        self.upstream = ("127.0.0.1", upstream_port)
        self.lock = threading.Lock()
        self.first_answer = None  # monotonic time of the first /api/ response bytes since reset()
        self.first_stream_message = None  # monotonic time of the first WebSocket message since reset()
        self.requests = []  # (monotonic time, request line) of every request since reset()
        self.prime_script = None  # the script of the priming page, when one is offered
        self.primed = threading.Event()
        self.listeners = []
        self.plain_port = self._listen(0, None)
        self.tls_port = None
        if tls_port is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(tls_files[0], tls_files[1])
            context.set_alpn_protocols(["http/1.1"])
            self.tls_port = self._listen(tls_port, context)

    def reset(self):
        with self.lock:
            self.first_answer = None
            self.first_stream_message = None
            self.requests = []

    def offer_prime_page(self, storage):
        """Serves PRIME_PATH: a page that writes `storage` (name → text) into local storage, then calls
        PRIMED_PATH, which sets `primed`."""
        import json
        writes = "".join(f"localStorage.setItem({json.dumps(k)},{json.dumps(v)});" for k, v in storage.items())
        self.prime_script = f"{writes}fetch({json.dumps(PRIMED_PATH)});"
        self.primed.clear()

    def close(self):
        for listener in self.listeners:
            try:
                listener.close()
            except OSError:
                pass

    def _listen(self, port, context):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(64)
        self.listeners.append(listener)
        threading.Thread(target=self._accept, args=(listener, context), daemon=True).start()
        return listener.getsockname()[1]

    def _accept(self, listener, context):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client, context), daemon=True).start()

    def _serve(self, client, context):
        try:
            if context is not None:
                client = context.wrap_socket(client, server_side=True)
            upstream = socket.create_connection(self.upstream)
        except (OSError, ssl.SSLError):
            client.close()
            return
        # waiting: an /api/ call was sent and not yet answered; stream: a WebSocket upgrade was asked for
        # and no message has come down it yet; upgraded: its 101 answer has been passed on.
        state = {"waiting": False, "stream": False, "upgraded": False}
        threading.Thread(target=self._pump, args=(upstream, client, state, False), daemon=True).start()
        self._pump(client, upstream, state, True)

    def _pump(self, source, target, state, from_client):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if from_client:
                    if self._answer_bench_page(data, source):
                        break
                    self._note_request(data)
                    if self._is_api_call(data):
                        state["waiting"] = True
                    elif self._is_stream_upgrade(data):
                        state["stream"] = True
                        data = self._as_own_origin(data)
                elif state["waiting"]:
                    state["waiting"] = False
                    self._stamp("first_answer")
                elif state["stream"]:
                    if not state["upgraded"]:
                        state["upgraded"] = True
                        data_after_head = data.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in data else b""
                    else:
                        data_after_head = data
                    if data_after_head:
                        state["stream"] = False
                        self._stamp("first_stream_message")
                target.sendall(data)
        except (OSError, ssl.SSLError):
            pass
        for sock in (source, target):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()

    def _note_request(self, data):
        if data[:8].split(b" ", 1)[0] in (b"GET", b"POST", b"PUT", b"DELETE", b"PATCH", b"HEAD"):
            line = data.split(b"\r\n", 1)[0].decode("latin-1")
            with self.lock:
                self.requests.append((time.monotonic(), line))

    def _stamp(self, name):
        with self.lock:
            if getattr(self, name) is None:
                setattr(self, name, time.monotonic())

    def _answer_bench_page(self, data, client):
        """Answers the priming page and its completion call itself; True when it did."""
        if self.prime_script is None:
            return False
        if data.startswith(f"GET {PRIME_PATH} ".encode()):
            body = f"<!doctype html><title>priming</title><script>{self.prime_script}</script>".encode()
        elif data.startswith(f"GET {PRIMED_PATH} ".encode()):
            body = b"ok"
            self.primed.set()
        else:
            return False
        head = (f"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
        client.sendall(head + body)
        return True

    def _as_own_origin(self, request):
        """The service accepts the tick stream only from its own origin; the relay stands where the
        service would, so the page's origin (the relay's address) is restated as the service's."""
        own = f"http://127.0.0.1:{self.upstream[1]}".encode()
        return re.sub(rb"(?im)^origin:[^\r\n]*", b"Origin: " + own, request, count=1)

    @staticmethod
    def _is_stream_upgrade(data):
        return data.startswith(b"GET ") and b"\r\nupgrade: websocket" in data[:4096].lower()

    @staticmethod
    def _is_api_call(data):
        head = data[:2048]
        for method in (b"GET ", b"POST ", b"PUT ", b"DELETE ", b"PATCH "):
            if head.startswith(method + b"/api/"):
                return b"\r\nupgrade: websocket" not in head.lower()
        return False
