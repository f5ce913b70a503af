# The real plumdial-service for the change-engine model test: a copy of the
# binary on a free loopback port with a fresh data directory, a keep-alive
# HTTP client, and signed-up users with their local calendar account.
import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import uuid

# Passed to the service, so the test doesn't depend on the key a build carries.
API_KEY = 'change_model_publishable_key_0001'


class Service:
    """A copy of the binary (a rebuild can't swap it mid-run) with its own data directory."""

    def __init__(self, binary: str):
        self.dir = tempfile.mkdtemp(prefix='plumdial-change-model-')
        self.binary = os.path.join(self.dir, 'plumdial-service')
        shutil.copy2(binary, self.binary)
        os.mkdir(os.path.join(self.dir, 'data'))
        self.process = subprocess.Popen(
            [self.binary, '--listen', '127.0.0.1:0', '--data', os.path.join(self.dir, 'data'),
             '--publishable-key', API_KEY, '--no-rate-limits'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.log: list = []
        self.port = None
        deadline = time.monotonic() + 20
        while self.port is None:
            line = self.process.stderr.readline()
            if not line or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError('plumdial-service did not start:\n' + ''.join(self.log))
            self.log.append(line)
            if 'listening on http://127.0.0.1:' in line:
                self.port = int(line.rsplit(':', 1)[1].strip().rstrip('/'))
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.process.stderr:
            self.log.append(line)
            del self.log[:-200]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Client:
    def __init__(self, port: int):
        self.port = port
        self.connection = http.client.HTTPConnection('127.0.0.1', port, timeout=60)
        self.requests = 0

    def call(self, method: str, path: str, body=None, token=None) -> tuple:
        headers = {'apikey': API_KEY}
        if body is not None:
            headers['Content-Type'] = 'application/json'
        if token:
            headers['Authorization'] = 'Bearer ' + token
        data = json.dumps(body) if body is not None else None
        self.requests += 1
        for attempt in (1, 2):
            try:
                if self.connection.sock is None:
                    self.connection.connect()
                    self.connection.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                self.connection.request(method, path, body=data, headers=headers)
                response = self.connection.getresponse()
                raw = response.read()
                break
            except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError):
                # The service closed an idle keep-alive connection before it
                # read the request: nothing was done, so sending again is safe.
                self.connection.close()
                if attempt == 2:
                    raise
        try:
            answer = json.loads(raw) if raw else None
        except ValueError:
            answer = raw.decode('utf-8', 'replace')
        return response.status, answer


class User:
    def __init__(self, client: Client, name: str):
        status, answer = client.call('POST', '/auth/v1/signup',
                                     {'email': name + '@example.com', 'password': 'plum-model-' + uuid.uuid4().hex})
        if status != 200:
            raise RuntimeError('sign-up failed: %s %s' % (status, answer))
        self.token = answer['access_token']
        self.account = 'local:' + answer['user']['id']
