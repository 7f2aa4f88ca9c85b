"""A relay in front of the local service that notes when the first service call is answered.

The host reaches the service at its built-in origin (TLS on port 8443), Chromium at a plain-HTTP port;
both listeners relay to the same plain-HTTP local service. The relay sees the requests in clear, so it
can tell the first call under /api/ (WebSocket upgrades aside) and stamp the first bytes answering it.
"""
import socket
import ssl
import threading
import time


class ServiceRelay:
    def __init__(self, upstream_port, tls_port=None, tls_files=None):
        self.upstream = ("127.0.0.1", upstream_port)
        self.lock = threading.Lock()
        self.first_answer = None  # monotonic time of the first /api/ response bytes since reset()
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
        waiting = [False]  # an /api/ call was sent on this connection and not yet answered
        threading.Thread(target=self._pump, args=(upstream, client, waiting, False), daemon=True).start()
        self._pump(client, upstream, waiting, True)

    def _pump(self, source, target, waiting, from_client):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if from_client:
                    if self._is_api_call(data):
                        waiting[0] = True
                elif waiting[0]:
                    waiting[0] = False
                    with self.lock:
                        if self.first_answer is None:
                            self.first_answer = time.monotonic()
                target.sendall(data)
        except (OSError, ssl.SSLError):
            pass
        for sock in (source, target):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()

    @staticmethod
    def _is_api_call(data):
        head = data[:2048]
        for method in (b"GET ", b"POST ", b"PUT ", b"DELETE ", b"PATCH "):
            if head.startswith(method + b"/api/"):
                return b"\r\nupgrade: websocket" not in head.lower()
        return False
