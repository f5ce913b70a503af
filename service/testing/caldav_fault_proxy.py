"""The quirk proxy with faults of the network between us and a real CalDAV
server: answers lost after the server took the request, servers that are
down, and writes held in flight so that a test can stop the service while
it waits for one.

Faults, each switched on for a number of requests (or until switched off):
  down                   every request is answered by closing the connection without a word
  drop-answer-after-put  a PUT is passed on, and its answer is dropped (the connection closes)
  503-after-put          a PUT is passed on, and answered 503 whatever the server said
  late-answer-after-put  a PUT is passed on at once, and the server's answer is sent `answer_delay`
                         seconds later
Held writes: `hold_puts_after(n)` lets n more PUTs through and holds every
later one unanswered (never passed on) until `release()`. `down_after_puts(n)`
lets n more PUTs through and then switches `down` on. `refuse()` stops
listening altogether (connections are refused, as by a server that is off)
until `listen_again()`.
"""
import http.server
import threading
import time
import urllib.parse

from caldav_quirk_proxy import HOP_BY_HOP, QuirkProxy

FAULTS = {'down', 'drop-answer-after-put', '503-after-put', 'late-answer-after-put'}


class FaultProxy(QuirkProxy):
    def __init__(self, upstream_port, port=None):
        self.faults = {}
        self.puts_before_hold = None
        self.puts_before_down = None
        self.held = 0
        self.listening = True
        self.released = threading.Event()
        self.answer_delay = 0.0
        super().__init__(upstream_port, (), port)

    def refuse(self):
        with self.lock:
            self.listening = False
        self.server.shutdown()
        self.server.server_close()

    def listen_again(self):
        handler = self.server.RequestHandlerClass
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', self.port), handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        with self.lock:
            self.listening = True

    def stop(self):
        if self.listening:
            super().stop()

    def fault(self, name, times=None):
        """Switches a fault on for `times` requests it applies to (None: until cleared)."""
        assert name in FAULTS, name
        with self.lock:
            self.faults[name] = times

    def clear(self, name):
        with self.lock:
            self.faults.pop(name, None)

    def hold_puts_after(self, count):
        with self.lock:
            self.puts_before_hold = count
            self.released.clear()

    def down_after_puts(self, count):
        with self.lock:
            self.puts_before_down = count

    def release(self):
        with self.lock:
            self.puts_before_hold = None
        self.released.set()

    def take(self, name):
        with self.lock:
            if name not in self.faults:
                return False
            left = self.faults[name]
            if left is not None:
                if left <= 1:
                    del self.faults[name]
                else:
                    self.faults[name] = left - 1
            return True

    def note(self, handler, status):
        with self.lock:
            self.requests.append((handler.command, urllib.parse.unquote(handler.path), handler.headers.get('If-Match'),
                                  handler.headers.get('If-None-Match'), status))

    def handle(self, handler):
        if self.take('down'):
            handler.close_connection = True
            return self.note(handler, 0)
        if handler.command != 'PUT':
            return super().handle(handler)
        with self.lock:
            hold = self.puts_before_hold is not None and self.puts_before_hold <= 0
            if self.puts_before_hold is not None and not hold:
                self.puts_before_hold -= 1
            if hold:
                self.held += 1
        if hold:
            self.released.wait(60)
            handler.close_connection = True
            return self.note(handler, 0)
        drop = self.take('drop-answer-after-put')
        unavailable = not drop and self.take('503-after-put')
        late = not drop and not unavailable and self.take('late-answer-after-put')
        if late:
            length = int(handler.headers.get('Content-Length') or 0)
            body = handler.rfile.read(length) if length else b''
            headers = {k: v for k, v in handler.headers.items() if k.lower() not in HOP_BY_HOP}
            status, answer_headers, answer = self.upstream('PUT', handler.path, body, headers)
            self.note(handler, status)
            time.sleep(self.answer_delay)
            handler.send_response(status)
            for name, value in answer_headers:
                if name.lower() not in HOP_BY_HOP and name.lower() != 'content-length':
                    handler.send_header(name, value)
            handler.send_header('Content-Length', str(len(answer)))
            handler.end_headers()
            handler.wfile.write(answer)
            return
        if not drop and not unavailable:
            super().handle(handler)
            with self.lock:
                if self.puts_before_down is not None:
                    self.puts_before_down -= 1
                    if self.puts_before_down <= 0:
                        self.puts_before_down = None
                        self.faults['down'] = None
            return
        length = int(handler.headers.get('Content-Length') or 0)
        body = handler.rfile.read(length) if length else b''
        headers = {k: v for k, v in handler.headers.items() if k.lower() not in HOP_BY_HOP}
        status, _, _ = self.upstream('PUT', handler.path, body, headers)
        self.note(handler, status)
        if drop:
            handler.close_connection = True
            return
        handler.send_response(503)
        handler.send_header('Content-Length', '0')
        handler.end_headers()
