#!/usr/bin/env python3
"""A hostile CalDAV server against the real plumdial-service on loopback.

The stand-in is written here because no real server misbehaves this way on
purpose: it answers with a billion-laughs document (a short DTD of two
internal entities that would stand for gigabytes if expanded), and with
hrefs and redirects that point at another origin. That other origin is a
second listener that records every request it gets: none may reach it, and
no password with it. The service must stay responsive, its memory bounded.

    caldav_hostile_test.py --service build/plumdial-service
"""
import argparse
import http.server
import pathlib
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from service_process import ServiceProcess  # noqa: E402

ARGS = None
API_KEY = 'caldav_hostile_publishable_key_01'
USER, PASSWORD = 'ana@example.com', 'hostile-app-password'
DATE = '2026-10-14'
# What the service may hold at its peak, answers like these included. One
# billion-laughs answer expanded takes it to gigabytes; read carefully, the
# service stays near its size at rest (well under 100 MiB).
MEMORY_BOUND_KIB = 300 * 1024

NOT_CALDAV_THERE = 'We couldn’t reach a CalDAV server there. Check its address and try again.'
ANSWER_REFUSED = 'That calendar server sent an answer Plumdial doesn’t accept, so the account wasn’t connected.'


def billion_laughs():
    """About 13 KB: 6 KB of text, an entity of 2,000 references to it, and a
    display name of 100 references to that (1.2 GB expanded)."""
    return ('<?xml version="1.0"?><!DOCTYPE d:multistatus [<!ENTITY a "' + 'lol' * 2000 + '">'
            '<!ENTITY b "' + '&a;' * 1000 + '">]>'
            '<d:multistatus xmlns:d="DAV:"><d:response><d:href>/</d:href><d:propstat><d:prop>'
            '<d:displayname>' + '&b;' * 100 + '</d:displayname>'
            '<d:current-user-principal><d:href>/principal/&b;</d:href></d:current-user-principal>'
            '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>')


def multistatus(*responses):
    return ('<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" '
            'xmlns:cs="http://calendarserver.org/ns/">' + ''.join(responses) + '</d:multistatus>')


def response(href, props):
    return (f'<d:response><d:href>{href}</d:href><d:propstat><d:prop>{props}</d:prop>'
            '<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>')


def calendar(href, name):
    return response(href, f'<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>'
                          f'<d:displayname>{name}</d:displayname>')


def event(uid, title):
    return ('BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hostile//EN\r\nBEGIN:VEVENT\r\n'
            f'UID:{uid}\r\nDTSTAMP:20261001T000000Z\r\nDTSTART:20261014T100000Z\r\nDTEND:20261014T110000Z\r\n'
            f'SUMMARY:{title}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n')


class Listener:
    """An HTTP server on a free loopback port; `answer(handler)` returns
    (status, headers, body) for every request, which is recorded."""

    def __init__(self, answer):
        self.answer = answer
        self.requests = []
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def handle_one(self):
                length = int(self.headers.get('Content-Length') or 0)
                self.body = self.rfile.read(length).decode() if length else ''
                listener.requests.append((self.command, self.path, dict(self.headers)))
                status, headers, body = listener.answer(self)
                data = body.encode()
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header('Content-Length', str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_OPTIONS = handle_one

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.server.daemon_threads = True
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}/'
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class HostileServer:
    """Discovery as a CalDAV server does it (no well-known address, the
    principal at /principal/, the home at /home/, one calendar /cal/ with
    one event), with one misbehaviour switched on by name (none: plain):
      billion-laughs     every multistatus is the billion-laughs document
      home-elsewhere     the calendar home is an href on the other origin
      principal-moved    the principal answers 307 to the other origin
      members-elsewhere  the home and the calendar list members on the other
                         origin beside their own
    """

    def __init__(self, other, quirk):
        self.other = other
        self.quirk = quirk
        self.listener = Listener(self.answer)
        self.url = self.listener.url

    def answer(self, handler):
        path, method = handler.path, handler.command
        other = self.other.url.rstrip('/')
        if self.quirk == 'billion-laughs' and method in ('PROPFIND', 'REPORT'):
            return 207, {'Content-Type': 'application/xml'}, billion_laughs()
        if path.startswith('/.well-known/'):
            return 404, {}, ''
        if method == 'PROPFIND' and path == '/':
            return 207, {}, multistatus(response('/', '<d:current-user-principal><d:href>/principal/</d:href>'
                                                      '</d:current-user-principal>'))
        if method == 'PROPFIND' and path == '/principal/':
            if self.quirk == 'principal-moved':
                return 307, {'Location': other + '/principal/'}, ''
            home = other + '/home/' if self.quirk == 'home-elsewhere' else '/home/'
            return 207, {}, multistatus(response('/principal/', f'<c:calendar-home-set><d:href>{home}</d:href>'
                                                                '</c:calendar-home-set>'))
        if method == 'PROPFIND' and path == '/home/':
            listed = [response('/home/', '<d:resourcetype><d:collection/></d:resourcetype>'), calendar('/cal/', 'Own')]
            if self.quirk == 'members-elsewhere':
                listed.append(calendar(other + '/cal/', 'Elsewhere'))
            return 207, {}, multistatus(*listed)
        if method == 'PROPFIND' and path == '/cal/':
            listed = [response('/cal/', '<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>'),
                      response('/cal/own.ics', '<d:getetag>"1"</d:getetag>')]
            if self.quirk == 'members-elsewhere':
                listed.append(response(other + '/cal/far.ics', '<d:getetag>"2"</d:getetag>'))
            return 207, {}, multistatus(*listed)
        if method == 'REPORT' and path == '/cal/':
            found = [response('/cal/own.ics', '<d:getetag>"1"</d:getetag><c:calendar-data>' +
                              event('own', 'Own event') + '</c:calendar-data>')]
            if self.quirk == 'members-elsewhere':
                found.append(response(other + '/cal/far.ics', '<d:getetag>"2"</d:getetag><c:calendar-data>' +
                                      event('far', 'Far event') + '</c:calendar-data>'))
            return 207, {}, multistatus(*found)
        if method == 'GET' and path == '/cal/own.ics':
            return 200, {'ETag': '"1"', 'Content-Type': 'text/calendar'}, event('own', 'Own event')
        return 404, {}, ''


class Service(ServiceProcess):
    password_prefix = 'hostile-'
    feed_date = DATE

    def __init__(self, root, sync_interval=3600):
        super().__init__(ARGS.service, root, API_KEY, sync_interval)

    def connect(self, token, server):
        return self.call('POST', '/api/apple/connections',
                         {'email': USER, 'password': PASSWORD, 'serverUrl': server.url}, token)

    def memory_kib(self):
        """(VmRSS, VmHWM) of the service process, in KiB."""
        status = pathlib.Path(f'/proc/{self.process.pid}/status').read_text()
        fields = dict(line.split(':', 1) for line in status.splitlines() if ':' in line)
        return int(fields['VmRSS'].split()[0]), int(fields['VmHWM'].split()[0])


class HostileCalDav(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix='plumdial-hostile-')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.other = Listener(lambda handler: (207, {}, multistatus()))
        self.addCleanup(self.other.stop)
        self.service = Service(self.root)
        self.addCleanup(self.service.stop)
        self.addCleanup(lambda: self.assertNotIn(PASSWORD, ''.join(self.service.log)))
        self.token = self.service.sign_up('hostile')

    def hostile(self, quirk):
        server = HostileServer(self.other, quirk)
        self.addCleanup(server.listener.stop)
        return server

    def assert_other_origin_untouched(self):
        self.assertEqual(self.other.requests, [])

    def apple_accounts(self):
        return [a for a in self.service.feed(self.token)['accounts'] if a['id'].startswith('apple:')]

    def test_billion_laughs_answers_are_refused_without_expanding_them(self):
        server = self.hostile('billion-laughs')
        results = []
        attempts = [threading.Thread(target=lambda: results.append(self.service.connect(self.token, server)))
                    for _ in range(3)]
        for attempt in attempts:
            attempt.start()
        for attempt in attempts:
            attempt.join(60)
        self.assertEqual(results, [(502, {'error': ANSWER_REFUSED})] * 3)
        # Still answering, and never near what the entities stand for.
        self.assertEqual(self.service.call('GET', '/health')[0], 200)
        rss, peak = self.service.memory_kib()
        print(f'service memory after three billion-laughs attempts: VmRSS {rss} KiB, VmHWM {peak} KiB',
              file=sys.stderr)
        self.assertLess(peak, MEMORY_BOUND_KIB)
        self.assertEqual(self.apple_accounts(), [])
        self.assertTrue(any('document type' in line for line in self.service.log), self.service.log[-5:])

    def test_a_mirrored_account_whose_server_turns_hostile_keeps_what_was_saved(self):
        service = Service(self.root, sync_interval=1)
        self.addCleanup(service.stop)
        token = service.sign_up('turned')
        server = self.hostile('plain')
        status, answer = service.connect(token, server)
        self.assertEqual(status, 201, answer)
        server.quirk = 'billion-laughs'
        unreadable = (f'The calendar server of {USER} sent something we couldn’t read, so its calendars show what '
                      'was saved earlier.')
        deadline = time.monotonic() + 20
        while True:
            feed = service.feed(token)
            if feed['errors'] or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        self.assertEqual(feed['errors'], [unreadable])
        self.assertEqual([e['title'] for e in feed['events']], ['Own event'])
        self.assertLess(service.memory_kib()[1], MEMORY_BOUND_KIB)
        self.assertNotIn(PASSWORD, ''.join(service.log))

    def test_a_home_or_a_redirect_to_another_origin_is_refused(self):
        for quirk in ('home-elsewhere', 'principal-moved'):
            with self.subTest(quirk=quirk):
                server = self.hostile(quirk)
                self.assertEqual(self.service.connect(self.token, server), (502, {'error': ANSWER_REFUSED}))
                # The server did get the login: it is the one the user named.
                self.assertTrue(any(headers.get('Authorization') for _, _, headers in server.listener.requests))
        self.assert_other_origin_untouched()
        self.assertEqual(self.apple_accounts(), [])

    def test_members_on_another_origin_are_left_out_of_the_mirror(self):
        server = self.hostile('members-elsewhere')
        status, answer = self.service.connect(self.token, server)
        self.assertEqual(status, 201, answer)
        feed = self.service.feed(self.token)
        titles = sorted(e['title'] for e in feed['events'])
        self.assertEqual(titles, ['Own event'])
        self.assertEqual([c['name'] for c in feed['calendars'] if c['accountId'] == answer['accountId']], ['Own'])
        self.assert_other_origin_untouched()

    def test_an_address_with_a_login_in_it_is_refused_before_any_request(self):
        server = self.hostile('home-elsewhere')
        port = self.other.server.server_address[1]
        for given in (f'http://localhost:1@127.0.0.1:{port}/', f'http://user:pw@127.0.0.1:{port}/',
                      'http://caldav.example.com/'):
            with self.subTest(given=given):
                status, answer = self.service.call('POST', '/api/apple/connections',
                                                   {'email': USER, 'password': PASSWORD, 'serverUrl': given},
                                                   self.token)
                self.assertEqual(status, 400)
        self.assertEqual(server.listener.requests, [])
        self.assert_other_origin_untouched()


class SharedService(ServiceProcess):
    password_prefix = 'hostile-'
    feed_date = DATE

    def __init__(self, root):
        super().__init__(ARGS.service, root, API_KEY, 3600)

    def settings(self):
        return ['--remote-private-addresses', 'refuse']


class SharedDeployment(unittest.TestCase):
    def test_servers_on_this_machine_are_refused_after_name_lookup(self):
        root = tempfile.mkdtemp(prefix='plumdial-hostile-')
        self.addCleanup(shutil.rmtree, root, True)
        server = HostileServer(Listener(lambda handler: (404, {}, '')), 'members-elsewhere')
        self.addCleanup(server.listener.stop)
        service = SharedService(root)
        self.addCleanup(service.stop)
        token = service.sign_up('shared')
        port = server.listener.server.server_address[1]
        # By address and by a name that resolves to this machine alike.
        for url in (server.url, f'http://localhost:{port}/'):
            with self.subTest(url=url):
                status, answer = service.call('POST', '/api/apple/connections',
                                              {'email': USER, 'password': PASSWORD, 'serverUrl': url}, token)
                self.assertEqual((status, answer), (502, {'error': NOT_CALDAV_THERE}))
        self.assertEqual(server.listener.requests, [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
