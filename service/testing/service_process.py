"""The real plumdial-service on a free loopback port, for the Python suites.

Each instance gets a data folder of its own under `root` (or is given one, to
start again on what an earlier instance stored), reports the port the
service chose from its "listening on" line, and keeps the service's log (its
standard error) so a test can look for what must never be written there.
"""
import http.client
import json
import pathlib
import subprocess
import tempfile
import threading
import uuid


class ServiceProcess:
    # The identity service's address book: who signs up, with which password.
    email_domain = 'example.com'
    password_prefix = 'test-'
    feed_date = '2026-10-14'

    def __init__(self, binary, root, api_key, sync_interval, data_dir=None):
        self.api_key = api_key
        self.dir = pathlib.Path(data_dir) if data_dir else pathlib.Path(tempfile.mkdtemp(dir=root))
        args = [binary, '--listen', '127.0.0.1:0', '--data', str(self.dir), '--publishable-key', api_key,
                '--no-rate-limits', '--sync-interval', str(sync_interval), *self.settings()]
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.log = []
        for line in self.process.stderr:
            self.log.append(line)
            if 'listening on http://' in line:
                self.port = int(line.rsplit(':', 1)[1].strip())
                break
        else:
            raise RuntimeError('plumdial-service did not start:\n' + ''.join(self.log))
        self.drain = threading.Thread(target=lambda: self.log.extend(self.process.stderr), daemon=True)
        self.drain.start()

    def settings(self):
        """Further command-line settings; called once the data folder exists."""
        return []

    def stop(self):
        self.process.terminate()
        self.process.wait(20)
        self.drain.join(10)
        self.process.stderr.close()

    def call(self, method, path, body=None, token=None):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=90)
        headers = {'apikey': self.api_key}
        if body is not None:
            headers['Content-Type'] = 'application/json'
        if token:
            headers['Authorization'] = 'Bearer ' + token
        connection.request(method, path, body=json.dumps(body) if body is not None else None, headers=headers)
        response = connection.getresponse()
        raw = response.read()
        connection.close()
        return response.status, json.loads(raw) if raw else None

    def sign_up(self, name):
        status, answer = self.call('POST', '/auth/v1/signup', {
            'email': f'{name}@{self.email_domain}', 'password': self.password_prefix + uuid.uuid4().hex})
        assert status == 200, (status, answer)
        return answer['access_token']

    def feed(self, token, date=None):
        status, feed = self.call('GET', f'/api/google/events?date={date or self.feed_date}&overview=extended',
                                 token=token)
        assert status == 200, (status, feed)
        return feed

    def change(self, token, body):
        return self.call('POST', '/api/google/events/change', body, token)
