#!/usr/bin/env python3
"""Apple Calendar (CalDAV) accounts against real CalDAV servers on loopback.

Radicale (with htpasswd logins) stands in for iCloud; Xandikos, when
installed, is a second server with its own idea of sync tokens and etags.
The real plumdial-service connects with POST /api/apple/connections and the
server's address, mirrors the calendars, shows them in the feed, and writes
changes back; the test reads the server's copy with plain WebDAV requests.

    caldav_test.py --service build/plumdial-service
"""
import argparse
import base64
import http.client
import pathlib
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from service_process import ServiceProcess  # noqa: E402

ARGS = None
API_KEY = 'caldav_test_publishable_key_0001'
USER, PASSWORD = 'ana@example.com', 'abcd-efgh-ijkl-mnop'
WRONG_PASSWORD_TEXT = '127.0.0.1 didn’t accept that user name and password.'
DATE = '2026-10-14'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for_port(port, process, deadline=20):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if process.poll() is not None:
            raise RuntimeError('the CalDAV server exited early')
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError('the CalDAV server did not start')


class Radicale:
    """Radicale on a free port with its own storage and a plain htpasswd file."""

    def __init__(self, root):
        self.dir = pathlib.Path(tempfile.mkdtemp(dir=root))
        self.port = free_port()
        (self.dir / 'users').write_text(f'{USER}:{PASSWORD}\n', encoding='utf-8')
        (self.dir / 'config').write_text(f"""
[server]
hosts = 127.0.0.1:{self.port}
[auth]
type = htpasswd
htpasswd_filename = {self.dir / 'users'}
htpasswd_encryption = plain
[rights]
type = owner_only
[storage]
filesystem_folder = {self.dir / 'collections'}
[logging]
level = warning
""", encoding='utf-8')
        self.start()
        self.home = f'/{USER}/'

    def start(self):
        self.process = subprocess.Popen(['/usr/bin/python3', '-m', 'radicale', '--config', str(self.dir / 'config')],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.process)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)

    @property
    def url(self):
        return f'http://127.0.0.1:{self.port}'


class Xandikos:
    """Xandikos on a free port; it trusts the login a front end checked, so it sees none."""

    def __init__(self, root):
        self.dir = pathlib.Path(tempfile.mkdtemp(dir=root))
        self.port = free_port()
        self.process = subprocess.Popen(
            ['xandikos', '--port', str(self.port), '--listen-address', '127.0.0.1', '-d', str(self.dir),
             '--defaults', '--current-user-principal', '/user/', '--route-prefix', '/'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.process)
        self.home = '/user/calendars/'

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)

    @property
    def url(self):
        return f'http://127.0.0.1:{self.port}'


class Dav:
    """The test's own WebDAV client: how the server's copy is made and read back."""

    def __init__(self, server):
        self.server = server
        token = base64.b64encode(f'{USER}:{PASSWORD}'.encode()).decode()
        self.auth = {'Authorization': 'Basic ' + token}

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection('127.0.0.1', self.server.port, timeout=30)
        all_headers = dict(self.auth)
        all_headers.update(headers or {})
        connection.request(method, path, body=body.encode() if isinstance(body, str) else body, headers=all_headers)
        response = connection.getresponse()
        data = response.read().decode('utf-8', 'replace')
        etag = response.getheader('ETag')
        connection.close()
        return response.status, data, etag

    def make_calendar(self, name, display, color):
        path = self.server.home + name + '/'
        body = f"""<?xml version="1.0" encoding="utf-8"?>
<c:mkcalendar xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="http://apple.com/ns/ical/">
<d:set><d:prop><d:displayname>{display}</d:displayname><a:calendar-color>{color}</a:calendar-color>
<c:supported-calendar-component-set><c:comp name="VEVENT"/></c:supported-calendar-component-set></d:prop></d:set>
</c:mkcalendar>"""
        status, text, _ = self.request('MKCALENDAR', path, body, {'Content-Type': 'application/xml'})
        assert status in (200, 201), (status, text)
        return path

    def put(self, path, ics, etag=None):
        headers = {'Content-Type': 'text/calendar; charset=utf-8'}
        if etag:
            headers['If-Match'] = etag
        status, text, new_etag = self.request('PUT', path, ics, headers)
        assert status in (200, 201, 204), (status, text)
        return new_etag

    def delete(self, path):
        status, text, _ = self.request('DELETE', path)
        assert status in (200, 204), (status, text)

    def resources(self, calendar_path):
        """{path: ics text} of every resource in the calendar, read with PROPFIND and GET."""
        body = '<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>'
        status, text, _ = self.request('PROPFIND', calendar_path, body, {'Depth': '1',
                                                                         'Content-Type': 'application/xml'})
        assert status == 207, (status, text)
        found = {}
        for href in re.findall(r'<(?:\w+:)?href>([^<]+)</(?:\w+:)?href>', text):
            path = urllib.parse.urlparse(href).path
            if urllib.parse.unquote(path).rstrip('/') == urllib.parse.unquote(calendar_path).rstrip('/'):
                continue
            status, ics, _ = self.request('GET', path)
            if status == 200:
                found[path] = ics
        return found

    def find(self, calendar_path, title):
        """The one resource whose SUMMARY is `title`, unfolded, or None."""
        matches = [(p, ics.replace('\r\n ', '').replace('\n ', '')) for p, ics in self.resources(calendar_path).items()
                   if re.search(r'^SUMMARY:' + re.escape(title) + r'\r?$', ics.replace('\r\n ', ''), re.M)]
        assert len(matches) <= 1, matches
        return matches[0] if matches else None


def vevent(uid, title, start, end, extra=''):
    return (f'BEGIN:VEVENT\r\nUID:{uid}\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:{start}\r\n'
            f'DTEND;TZID=Europe/Berlin:{end}\r\nSUMMARY:{title}\r\n{extra}END:VEVENT\r\n')


def vcalendar(*events):
    return 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//caldav test//EN\r\n' + ''.join(events) + 'END:VCALENDAR\r\n'


class Service(ServiceProcess):
    password_prefix = 'caldav-'
    feed_date = DATE

    def __init__(self, root, sync_interval, data_dir=None):
        super().__init__(ARGS.service, root, API_KEY, sync_interval, data_dir)

    def connect(self, token, server, password=PASSWORD):
        return self.call('POST', '/api/apple/connections',
                         {'email': USER, 'password': password, 'serverUrl': server.url}, token)


def events_titled(feed, title):
    return [e for e in feed['events'] if e['title'] == title]


class CalDavCase(unittest.TestCase):
    """Servers and services started per test, and stopped after it."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix='plumdial-caldav-')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def server(self, kind=Radicale):
        server = kind(self.root)
        self.addCleanup(server.stop)
        return server

    def service(self, sync_interval=1, data_dir=None):
        service = Service(self.root, sync_interval, data_dir)
        self.addCleanup(service.stop)
        self.addCleanup(lambda: self.assertNotIn(PASSWORD, ''.join(service.log)))
        return service

    def wait_for(self, what, probe, timeout=30, service=None):
        end = time.monotonic() + timeout
        while True:
            result = probe()
            if result:
                return result
            if time.monotonic() > end:
                self.fail('gave up waiting for ' + what + ('' if not service else ':\n' + ''.join(service.log[-20:])))
            time.sleep(0.3)

    def connected(self, server, service, token):
        status, answer = service.connect(token, server)
        self.assertEqual(status, 201, answer)
        self.assertTrue(answer['accountId'].startswith('apple:'), answer)
        return answer['accountId']


class CalDavAccounts(CalDavCase):

    def test_discovery_mirrors_calendars_with_colour_and_expands_series_with_overrides(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        dav.make_calendar('home', 'Home', '#3366CCFF')
        # Resource names need not be UIDs; a series and its moved occurrence
        # share one resource.
        dav.put(work + 'not-the-uid.ics', vcalendar(vevent('single@test', 'Dentist', '20261014T090000',
                                                           '20261014T100000')))
        dav.put(work + 'series.ics', vcalendar(
            vevent('weekly@test', 'Standup', '20261005T093000', '20261005T100000', 'RRULE:FREQ=WEEKLY;COUNT=4\r\n'),
            vevent('weekly@test', 'Standup (moved)', '20261014T110000', '20261014T113000',
                   'RECURRENCE-ID;TZID=Europe/Berlin:20261012T093000\r\n')))
        service = self.service()
        token = service.sign_up('discovery')
        account = self.connected(server, service, token)

        feed = service.feed(token)
        self.assertIn({'id': account, 'email': USER}, feed['accounts'])
        mirrored = {c['name']: c for c in feed['calendars'] if c['accountId'] == account}
        self.assertEqual(sorted(mirrored), ['Home', 'Work'])
        self.assertEqual(mirrored['Work']['accessRole'] in ('owner', 'writer'), True)
        self.assertEqual(feed['errors'], [])

        dentist = events_titled(feed, 'Dentist')
        self.assertEqual(len(dentist), 1)
        self.assertEqual(dentist[0]['accountId'], account)
        self.assertEqual(dentist[0]['calendarId'], mirrored['Work']['id'])
        self.assertEqual(dentist[0]['color'], '#FF8800')
        self.assertEqual(dentist[0]['start']['dateTime'][:19], '2026-10-14T09:00:00')
        standups = sorted(e['start']['dateTime'] for e in events_titled(feed, 'Standup'))
        self.assertEqual([s[:16] for s in standups], ['2026-10-05T09:30', '2026-10-19T09:30', '2026-10-26T09:30'])
        moved = events_titled(feed, 'Standup (moved)')
        self.assertEqual([e['start']['dateTime'][:16] for e in moved], ['2026-10-14T11:00'])
        # The app-specific password is kept sealed: no file of the store holds it.
        for stored in service.dir.glob('plumdial.sqlite3*'):
            self.assertNotIn(PASSWORD.encode(), stored.read_bytes(), stored.name)

    def test_a_wrong_password_is_refused_with_its_sentence_and_leaves_no_account(self):
        server = self.server()
        service = self.service()
        token = service.sign_up('wrong')
        status, answer = service.connect(token, server, password='not-the-password')
        self.assertEqual((status, answer), (400, {'error': WRONG_PASSWORD_TEXT}))
        self.assertEqual([a for a in service.feed(token)['accounts'] if a['id'].startswith('apple:')], [])

    def test_changes_on_the_server_reach_the_feed_by_background_sync(self):
        for kind in (Radicale, Xandikos):
            if kind is Xandikos and not shutil.which('xandikos'):
                continue
            with self.subTest(server=kind.__name__):
                server = self.server(kind)
                dav = Dav(server)
                work = dav.make_calendar('work', 'Work', '#FF8800FF')
                dav.put(work + 'a.ics', vcalendar(vevent('a@test', 'Kept', '20261014T090000', '20261014T100000')))
                dav.put(work + 'b.ics', vcalendar(vevent('b@test', 'Removed later', '20261015T090000',
                                                         '20261015T100000')))
                service = self.service(sync_interval=1)
                token = service.sign_up('sync-' + kind.__name__.lower())
                self.connected(server, service, token)
                self.assertEqual(len(events_titled(service.feed(token), 'Removed later')), 1)

                dav.put(work + 'c.ics', vcalendar(vevent('c@test', 'Added there', '20261016T090000',
                                                         '20261016T100000')))
                dav.put(work + 'a.ics', vcalendar(vevent('a@test', 'Kept and renamed', '20261014T090000',
                                                         '20261014T100000')))
                dav.delete(work + 'b.ics')

                def settled():
                    feed = service.feed(token)
                    titles = {e['title'] for e in feed['events']}
                    return feed if {'Added there',
                                    'Kept and renamed'} <= titles and 'Removed later' not in titles else None
                feed = self.wait_for('the server’s changes in the feed', settled, service=service)
                self.assertEqual(events_titled(feed, 'Kept'), [])

    def test_events_made_moved_and_deleted_here_reach_the_server(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        service = self.service(sync_interval=3600)
        token = service.sign_up('writes')
        account = self.connected(server, service, token)
        calendar = next(c['id'] for c in service.feed(token)['calendars'] if c['accountId'] == account)
        base = {'accountId': account, 'calendarId': calendar, 'timeZone': 'Europe/Berlin', 'allDay': False}

        status, made = service.change(token, dict(base, action='create', eventId='', title='Lunch with Bo',
                                                  start='2026-10-14T10:00:00.000Z', end='2026-10-14T11:00:00.000Z',
                                                  requestId='req-1'))
        self.assertEqual(status, 200, made)
        path, ics = dav.find(work, 'Lunch with Bo')
        self.assertIn('DTSTART;TZID=Europe/Berlin:20261014T120000', ics)
        self.assertEqual(len(events_titled(service.feed(token), 'Lunch with Bo')), 1)

        status, moved = service.change(token, dict(base, action='update', eventId=made['eventId'], etag=made['etag'],
                                                   title='Lunch with Bo', start='2026-10-14T12:00:00.000Z',
                                                   end='2026-10-14T13:30:00.000Z'))
        self.assertEqual(status, 200, moved)
        path_after, ics = dav.find(work, 'Lunch with Bo')
        self.assertEqual(path_after, path)
        self.assertIn('DTSTART;TZID=Europe/Berlin:20261014T140000', ics)
        self.assertIn('DTEND;TZID=Europe/Berlin:20261014T153000', ics)
        shown = events_titled(service.feed(token), 'Lunch with Bo')
        self.assertEqual([e['start']['dateTime'][:16] for e in shown], ['2026-10-14T14:00'])

        # A repeating event made here, then one occurrence deleted.
        status, series = service.change(token, dict(base, action='create', eventId='', title='Review',
                                                    start='2026-10-13T07:00:00.000Z', end='2026-10-13T08:00:00.000Z',
                                                    recurrenceRules=['RRULE:FREQ=DAILY;COUNT=3']))
        self.assertEqual(status, 200, series)
        occurrences = sorted(events_titled(service.feed(token), 'Review'), key=lambda e: e['start']['dateTime'])
        self.assertEqual(len(occurrences), 3)
        status, answer = service.change(token, dict(base, action='delete', eventId=occurrences[1]['googleEventId'],
                                                    recurrenceScope='instance', title='Review',
                                                    start='2026-10-14T07:00:00.000Z', end='2026-10-14T08:00:00.000Z'))
        self.assertEqual(status, 200, answer)
        _, ics = dav.find(work, 'Review')
        self.assertIn('RRULE:FREQ=DAILY;COUNT=3', ics)
        self.assertRegex(ics, r'EXDATE;TZID=Europe/Berlin:20261014T090000')
        self.assertEqual(len(events_titled(service.feed(token), 'Review')), 2)

        status, answer = service.change(token, dict(base, action='delete', eventId=moved['eventId'], etag=moved['etag'],
                                                    title='Lunch with Bo', start='2026-10-14T12:00:00.000Z',
                                                    end='2026-10-14T13:30:00.000Z'))
        self.assertEqual(status, 200, answer)
        self.assertIsNone(dav.find(work, 'Lunch with Bo'))
        self.assertEqual(events_titled(service.feed(token), 'Lunch with Bo'), [])

    def test_guests_privacy_and_busy_free_reach_the_server_and_answers_come_back(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        service = self.service(sync_interval=1)
        token = service.sign_up('guests')
        account = self.connected(server, service, token)
        calendar = next(c['id'] for c in service.feed(token)['calendars'] if c['accountId'] == account)
        base = {'accountId': account, 'calendarId': calendar, 'timeZone': 'Europe/Berlin', 'allDay': False}

        status, made = service.change(token, dict(base, action='create', eventId='', title='Design review',
                                                  start='2026-10-14T10:00:00.000Z', end='2026-10-14T11:00:00.000Z',
                                                  attendees=['bo@example.org'], visibility='private',
                                                  transparency='transparent'))
        self.assertEqual(status, 200, made)
        path, ics = dav.find(work, 'Design review')
        self.assertRegex(ics, r'(?m)^ORGANIZER:mailto:guests@')
        self.assertRegex(ics, r'(?m)^ATTENDEE;.*PARTSTAT=NEEDS-ACTION:mailto:bo@example.org\r?$')
        self.assertRegex(ics, r'(?m)^CLASS:PRIVATE\r?$')
        self.assertRegex(ics, r'(?m)^TRANSP:TRANSPARENT\r?$')
        self.assertNotRegex(ics, r'(?m)^SEQUENCE:[1-9]')

        # A new title is no reason to ask the guests again; a new place is.
        status, renamed = service.change(token, dict(base, action='update', eventId=made['eventId'],
                                                     etag=made['etag'], title='Design review'))
        self.assertEqual(status, 200, renamed)
        self.assertNotRegex(dav.find(work, 'Design review')[1], r'(?m)^SEQUENCE:[1-9]')
        status, moved = service.change(token, dict(base, action='update', eventId=made['eventId'],
                                                   etag=renamed['etag'], location='Room 4'))
        self.assertEqual(status, 200, moved)
        _, ics = dav.find(work, 'Design review')
        self.assertRegex(ics, r'(?m)^SEQUENCE:1\r?$')

        # The guest's answer arrives on the server (as a scheduling client
        # writes it there); the sync brings it to the feed.
        status, text, etag = dav.request('GET', path)
        dav.put(path, text.replace('PARTSTAT=NEEDS-ACTION:mailto:bo@example.org',
                                   'PARTSTAT=ACCEPTED:mailto:bo@example.org'), etag)

        def answered():
            shown = events_titled(service.feed(token), 'Design review')
            guests = shown[0].get('guestDetails', []) if shown else []
            return guests if any(g['email'] == 'bo@example.org' and g['responseStatus'] == 'accepted'
                                 for g in guests) else None
        guests = self.wait_for('the guest’s answer in the feed', answered, service=service)
        self.assertTrue(any(g['organizer'] and g['self'] for g in guests), guests)

    def test_an_event_made_here_then_deleted_there_leaves_the_feed_across_a_restart(self):
        # Xandikos's changes since our sync token never mention a resource made
        # and deleted after it, so only asking after it by name finds it gone;
        # that must hold when the service stopped in between.
        server = self.server(Xandikos)
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        service = self.service(sync_interval=3600)
        token = service.sign_up('restart')
        account = self.connected(server, service, token)
        # Xandikos makes a calendar of its own beside ours.
        calendar = next(c['id'] for c in service.feed(token)['calendars']
                        if c['accountId'] == account and c['name'] == 'Work')
        base = {'accountId': account, 'calendarId': calendar, 'timeZone': 'Europe/Berlin', 'allDay': False}
        for title in ('Made then deleted there', 'Made and kept'):
            status, made = service.change(token, dict(base, action='create', eventId='', title=title,
                                                      start='2026-10-14T10:00:00.000Z',
                                                      end='2026-10-14T11:00:00.000Z'))
            self.assertEqual(status, 200, made)
        service.stop()
        path, _ = dav.find(work, 'Made then deleted there')
        dav.delete(path)

        again = self.service(sync_interval=1, data_dir=service.dir)
        self.assertEqual(len(events_titled(again.feed(token), 'Made then deleted there')), 1,
                         'mirrored before the sync')
        feed = self.wait_for('the deleted event to leave the feed',
                             lambda: (lambda f: f if not events_titled(f, 'Made then deleted there') else None)(
                                 again.feed(token)), service=again)
        self.assertEqual(len(events_titled(feed, 'Made and kept')), 1)
        self.assertEqual(feed['errors'], [])
        # Once a sync asked after them, they wait no more.
        with sqlite3.connect(f'file:{again.dir / "plumdial.sqlite3"}?mode=ro', uri=True) as db:
            waiting = db.execute('SELECT COUNT(*) FROM remote_resources WHERE made_here <> 0').fetchone()[0]
        self.assertEqual(waiting, 0)

    def test_a_change_to_an_event_changed_on_the_server_since_the_sync_is_refused(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        dav.put(work + 'x.ics', vcalendar(vevent('x@test', 'Planning', '20261014T090000', '20261014T100000')))
        # No background sync during the test: the mirror keeps the copy it read.
        service = self.service(sync_interval=3600)
        token = service.sign_up('conflict')
        account = self.connected(server, service, token)
        shown = events_titled(service.feed(token), 'Planning')[0]
        dav.put(work + 'x.ics', vcalendar(vevent('x@test', 'Planning (moved there)', '20261014T150000',
                                                 '20261014T160000')))

        status, answer = service.change(token, {
            'action': 'update', 'accountId': account, 'calendarId': shown['calendarId'],
            'eventId': shown['googleEventId'], 'etag': shown['etag'], 'title': 'Planning (moved here)',
            'start': '2026-10-14T10:00:00.000Z', 'end': '2026-10-14T11:00:00.000Z', 'allDay': False,
            'timeZone': 'Europe/Berlin'})
        self.assertEqual(status, 409, answer)
        self.assertEqual(answer['error'], 'This event was changed elsewhere. Reload your calendar to see the latest '
                                          'version, then make your change again.')
        # The server keeps its copy, and the mirror now shows it.
        self.assertIsNone(dav.find(work, 'Planning (moved here)'))
        self.assertIsNotNone(dav.find(work, 'Planning (moved there)'))
        titles = {e['title'] for e in service.feed(token)['events']}
        self.assertIn('Planning (moved there)', titles)
        self.assertNotIn('Planning (moved here)', titles)

    def test_accounts_sync_periodically_without_any_reader(self):
        server = self.server()
        Dav(server).make_calendar('work', 'Work', '#FF8800FF')
        service = self.service(sync_interval=1)
        token = service.sign_up('periodic')
        account = self.connected(server, service, token)

        def synced_at():
            with sqlite3.connect(f'file:{service.dir / "plumdial.sqlite3"}?mode=ro', uri=True) as db:
                return db.execute('SELECT synced_at FROM remote_accounts WHERE account_id = ?', (account,
                                                                                                 )).fetchone()[0]
        first = synced_at()
        # No feed request from here on: only the periodic pass can sync.
        self.wait_for('a periodic sync', lambda: synced_at() > first, service=service)

    def test_a_stopped_server_leaves_the_mirror_readable_with_an_error(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        dav.put(work + 'a.ics', vcalendar(vevent('a@test', 'Offline reading', '20261014T090000', '20261014T100000')))
        service = self.service(sync_interval=1)
        token = service.sign_up('offline')
        account = self.connected(server, service, token)
        server.stop()

        feed = self.wait_for('the sync error in the feed',
                             lambda: (lambda f: f if f['errors'] else None)(service.feed(token)))
        self.assertEqual(feed['errors'], [f'We couldn’t update the calendars of {USER} just now, so they show what '
                                          'was saved earlier.'])
        self.assertEqual(len(events_titled(feed, 'Offline reading')), 1)
        self.assertIn(account, [a['id'] for a in feed['accounts']])

        server.start()
        self.wait_for('the error to clear', lambda: not service.feed(token)['errors'])

    def test_removing_an_account_takes_its_calendars_and_events(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        dav.put(work + 'a.ics', vcalendar(vevent('a@test', 'Gone with the account', '20261014T090000',
                                                 '20261014T100000')))
        service = self.service(sync_interval=3600)
        token = service.sign_up('removal')
        account = self.connected(server, service, token)
        other = service.sign_up('someone-else')

        self.assertEqual(service.call('DELETE', '/api/google/connections', {'accountId': account}, other)[0], 404)
        status, answer = service.call('DELETE', '/api/google/connections', {'accountId': account}, token)
        self.assertEqual((status, answer), (200, {'ok': True}))
        feed = service.feed(token)
        self.assertNotIn(account, [a['id'] for a in feed['accounts']])
        self.assertEqual([c for c in feed['calendars'] if c['accountId'] == account], [])
        self.assertEqual(events_titled(feed, 'Gone with the account'), [])
        self.assertEqual(service.call('DELETE', '/api/google/connections', {'accountId': account}, token)[0], 404)
        # Nothing of the account's password is left in the store.
        data = (service.dir / 'plumdial.sqlite3').read_bytes()
        self.assertNotIn(PASSWORD.encode(), data)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
