#!/usr/bin/env python3
"""Google Calendar accounts against a local stand-in for Google's servers.

Google can't be reached from a test: google_standin.py follows Google's
published OAuth 2.0 and Calendar API for exactly the calls the service makes.
The real plumdial-service runs on loopback with its SQLite store, its Google
endpoints pointed at the stand-in; the test plays the browser (consent page →
the service's callback → the app's google-connected link), the app (which
finishes the consent with the link's code and its own verifier) and Google's
own apps (changing events on the stand-in directly).

    google_standin_test.py --service build/plumdial-service
"""
import argparse
import base64
import hashlib
import http.client
import os
import secrets
import pathlib
import shutil
import sqlite3
import sys
import tempfile
import time
import unittest
import urllib.parse
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from google_standin import GoogleStandIn  # noqa: E402
from service_process import ServiceProcess  # noqa: E402

ARGS = None
API_KEY = 'google_test_publishable_key_01'
CLIENT_ID = '1234-standin.apps.googleusercontent.com'
CLIENT_SECRET = 'GOCSPX-standin-secret-' + uuid.uuid4().hex
EMAIL = 'ana@example.com'
DATE = '2026-10-14'
APP_LINK = 'app.plumdial.desktop://auth/google-connected'
RECONNECT = f'Google needs you to reconnect {EMAIL}. Choose Add account and sign in to it again.'
CHANGED_ELSEWHERE = ('This event was changed elsewhere. Reload your calendar to see the latest version, then make '
                     'your change again.')
NOT_SET_UP = ('Google Calendar can’t be connected from this copy of Plumdial yet. Add an Apple or CalDAV calendar '
              'instead.')
BERLIN = 'Europe/Berlin'


def timed(start, end, zone=BERLIN):
    return {'start': {'dateTime': start, 'timeZone': zone}, 'end': {'dateTime': end, 'timeZone': zone}}


def get(url):
    """One GET without following redirects: (status, Location, body)."""
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
    connection.request('GET', parts.path + ('?' + parts.query if parts.query else ''))
    response = connection.getresponse()
    body = response.read().decode('utf-8', 'replace')
    connection.close()
    return response.status, response.getheader('Location'), body


FINISH = '/api/google/desktop-connect/finish'


class App:
    """The app's half of a consent: the verifier it keeps, the hash it sends."""

    def __init__(self):
        self.verifier = secrets.token_urlsafe(32)
        self.challenge = base64.urlsafe_b64encode(hashlib.sha256(self.verifier.encode()).digest()).rstrip(b'=').decode()


class Service(ServiceProcess):
    email_domain = 'example.org'
    password_prefix = 'google-'
    feed_date = DATE

    def __init__(self, root, sync_interval, standin=None, secret_mode=0o600):
        self.standin = standin
        self.secret_mode = secret_mode
        super().__init__(ARGS.service, root, API_KEY, sync_interval)

    def settings(self):
        if not self.standin:
            return []
        secret = self.dir / 'google-client-secret'
        secret.write_text(CLIENT_SECRET + '\n', encoding='utf-8')
        os.chmod(secret, self.secret_mode)
        return ['--google-client-id', CLIENT_ID, '--google-client-secret-file', str(secret),
                '--google-accounts-url', self.standin.url, '--google-oauth-url', self.standin.url,
                '--google-api-url', self.standin.url]

    def consent_url(self, token, drive=False, app=None):
        app = app or App()
        self.last_app = app
        status, answer = self.call('POST', '/api/google/desktop-connect',
                                   {'drive': drive, 'appChallenge': app.challenge}, token)
        assert status == 200, (status, answer)
        return answer['url']

    def finish(self, token, link, verifier):
        """The app's post of the link's code: (HTTP status, the outcome's status)."""
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(link).query))
        body = {'code': query.get('code', '')}
        if verifier is not None:
            body['verifier'] = verifier
        status, answer = self.call('POST', FINISH, body, token)
        return status, answer.get('status')

    def database(self):
        return sqlite3.connect(f'file:{self.dir / "plumdial.sqlite3"}?mode=ro', uri=True)

    def stored_bytes(self):
        return b''.join(p.read_bytes() for p in self.dir.glob('plumdial.sqlite3*'))


def titled(feed, title):
    return [e for e in feed['events'] if e['title'] == title]


def app_status(location):
    """The outcome a refusal's link names; 'code' for a link that asks the app to finish."""
    assert location and location.startswith(APP_LINK + '?'), location
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)
    return 'code' if 'code' in query else query['status'][0]


class StandInCase(unittest.TestCase):
    """The stand-in, the service and the browser's steps; the tests are in the subclasses."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix='plumdial-google-')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def standin(self):
        google = GoogleStandIn(CLIENT_ID, CLIENT_SECRET, EMAIL)
        self.addCleanup(google.stop)
        google.add_calendar(EMAIL, EMAIL, '#9fe1e7')
        return google

    def service(self, google, sync_interval=3600):
        service = Service(self.root, sync_interval, google)
        self.addCleanup(service.stop)

        def no_secret_in_log():
            log = ''.join(service.log)
            self.assertNotIn(CLIENT_SECRET, log)
            for token in list(google.access) + list(google.refresh_tokens) if google else []:
                self.assertNotIn(token, log)
            self.assertNotIn('ya29.', log)
        self.addCleanup(no_secret_in_log)
        return service

    def wait_for(self, what, probe, service, timeout=30):
        end = time.monotonic() + timeout
        while True:
            result = probe()
            if result:
                return result
            if time.monotonic() > end:
                self.fail('gave up waiting for ' + what + ':\n' + ''.join(service.log[-20:]))
            time.sleep(0.3)

    def browse(self, url):
        """The browser's part: Google's page, then the service's callback. Answers the app's link."""
        status, location, _ = get(url)
        self.assertEqual(status, 302)
        status, app_link, _ = get(location)
        self.assertEqual(status, 302)
        return app_link

    def browse_consent(self, url, service, token):
        """The browser's part, then the app's: answers the outcome's status."""
        link = self.browse(url)
        if app_status(link) != 'code':
            return app_status(link)
        status, outcome = service.finish(token, link, service.last_app.verifier)
        self.assertEqual(status == 200, outcome == 'added', (status, outcome))
        return outcome

    def connected(self, google, service, token):
        status = self.browse_consent(service.consent_url(token), service, token)
        self.assertEqual(status, 'added')
        account = self.wait_for('the account in the feed', lambda: next(
            (a['id'] for a in service.feed(token)['accounts'] if a['id'].startswith('google:')), None), service)

        def synced():
            with service.database() as db:
                row = db.execute('SELECT synced_at FROM remote_accounts WHERE account_id = ?', (account,)).fetchone()
            return row and row[0] > 0
        self.wait_for('the first sync', synced, service)
        return account

    def first_calendar(self, service, token, account):
        return next(c['id'] for c in service.feed(token)['calendars'] if c['accountId'] == account)


class GoogleAgainstStandIn(StandInCase):
    def test_the_consent_address_asks_for_offline_calendar_access_with_pkce_and_a_fresh_state(self):
        google = self.standin()
        service = self.service(google)
        token = service.sign_up('consent')
        seen = []
        for drive in (False, True):
            url = urllib.parse.urlsplit(service.consent_url(token, drive))
            query = dict(urllib.parse.parse_qsl(url.query))
            seen.append(query['state'])
            self.assertEqual(f'{url.scheme}://{url.netloc}{url.path}', google.url + '/o/oauth2/v2/auth')
            self.assertEqual(query['client_id'], CLIENT_ID)
            self.assertEqual(query['redirect_uri'], f'http://127.0.0.1:{service.port}/google/oauth/callback')
            self.assertEqual(query['response_type'], 'code')
            self.assertEqual((query['access_type'], query['prompt']), ('offline', 'consent'))
            self.assertEqual(query['code_challenge_method'], 'S256')
            self.assertRegex(query['code_challenge'], r'^[A-Za-z0-9_-]{43}$')
            self.assertGreaterEqual(len(query['state']), 32)
            scopes = query['scope'].split()
            for scope in ('openid', 'email', 'https://www.googleapis.com/auth/calendar.events',
                          'https://www.googleapis.com/auth/calendar.calendarlist.readonly'):
                self.assertIn(scope, scopes)
            self.assertEqual('https://www.googleapis.com/auth/drive.file' in scopes, drive)
            self.assertNotIn(CLIENT_SECRET, url.geturl())
        self.assertNotEqual(seen[0], seen[1])
        status, answer = service.call('POST', '/api/google/desktop-connect', {'drive': 'yes'}, token)
        self.assertEqual(status, 400, answer)
        self.assertEqual(service.call('POST', '/api/google/desktop-connect', {'drive': False})[0], 401)

    def test_connecting_mirrors_calendars_and_series_into_the_feed(self):
        google = self.standin()
        # Three calendars and a page size of two: the listing pages.
        google.add_calendar('team@group.calendar.google.com', 'Team', '#f691b2', role='reader')
        google.add_calendar('holidays@group.calendar.google.com', 'Holidays', '#16a765', role='reader')
        google.put_event(EMAIL, {'summary': 'Dentist', **timed('2026-10-14T09:00:00+02:00',
                                                               '2026-10-14T10:00:00+02:00')})
        google.put_event('holidays@group.calendar.google.com',
                         {'summary': 'Day off', 'start': {'date': '2026-10-15'}, 'end': {'date': '2026-10-16'}})
        standup = google.put_event(EMAIL, {'summary': 'Standup', 'recurrence': ['RRULE:FREQ=WEEKLY;COUNT=4'],
                                           **timed('2026-10-05T09:30:00+02:00', '2026-10-05T10:00:00+02:00')})
        google.put_event(EMAIL, {'id': standup['id'] + '_20261012T073000Z', 'recurringEventId': standup['id'],
                                 'summary': 'Standup (moved)',
                                 'originalStartTime': {'dateTime': '2026-10-12T09:30:00+02:00', 'timeZone': BERLIN},
                                 **timed('2026-10-14T11:00:00+02:00', '2026-10-14T11:30:00+02:00')})
        google.put_event(EMAIL, {'id': standup['id'] + '_20261019T073000Z', 'recurringEventId': standup['id'],
                                 'status': 'cancelled',
                                 'originalStartTime': {'dateTime': '2026-10-19T09:30:00+02:00', 'timeZone': BERLIN}})
        for n in range(3):  # more events than a page
            google.put_event(EMAIL, {'summary': f'Filler {n}',
                                     **timed(f'2026-10-2{n}T08:00:00+02:00', f'2026-10-2{n}T08:15:00+02:00')})
        service = self.service(google)
        token = service.sign_up('mirror')
        account = self.connected(google, service, token)

        feed = service.feed(token)
        self.assertIn({'id': account, 'email': EMAIL}, feed['accounts'])
        calendars = {c['name']: c for c in feed['calendars'] if c['accountId'] == account}
        self.assertEqual(sorted(calendars), sorted([EMAIL, 'Holidays', 'Team']))
        self.assertEqual(calendars[EMAIL]['accessRole'], 'owner')
        self.assertEqual(calendars['Team']['accessRole'], 'reader')
        self.assertEqual(feed['errors'], [])
        dentist = titled(feed, 'Dentist')
        self.assertEqual([(e['accountId'], e['calendarId'], e['start']['dateTime'][:19], e['color'].lower())
                          for e in dentist], [(account, calendars[EMAIL]['id'], '2026-10-14T09:00:00', '#9fe1e7')])
        self.assertEqual([e['start'] for e in titled(feed, 'Day off')], [{'date': '2026-10-15'}])
        # The cancelled occurrence is gone, the moved one shows at its new time.
        self.assertEqual(sorted(e['start']['dateTime'][:16] for e in titled(feed, 'Standup')),
                         ['2026-10-05T09:30', '2026-10-26T09:30'])
        self.assertEqual([e['start']['dateTime'][:16] for e in titled(feed, 'Standup (moved)')], ['2026-10-14T11:00'])
        self.assertEqual(len([e for e in feed['events'] if e['title'].startswith('Filler')]), 3)
        # Paging was followed, and the tokens are kept sealed.
        self.assertTrue(google.requests('GET', r'calendarList.*pageToken='))
        self.assertTrue(google.requests('GET', r'/events\?.*pageToken='))
        stored = service.stored_bytes()
        for secret in list(google.access) + list(google.refresh_tokens) + [CLIENT_SECRET]:
            self.assertNotIn(secret.encode(), stored)
        # Every API call carried the bearer token, never a basic login; the
        # client secret went in the token request's form only.
        for method, path, headers in google.log:
            if path.startswith('/calendar/'):
                self.assertTrue(headers.get('Authorization', '').startswith('Bearer '), (method, path))
            if path == '/token':
                self.assertNotIn('Authorization', headers)

    def test_changes_made_on_google_reach_the_feed_by_background_sync(self):
        google = self.standin()
        kept = google.put_event(EMAIL, {'summary': 'Kept', **timed('2026-10-14T09:00:00+02:00',
                                                                   '2026-10-14T10:00:00+02:00')})
        gone = google.put_event(EMAIL, {'summary': 'Removed later',
                                        **timed('2026-10-15T09:00:00+02:00', '2026-10-15T10:00:00+02:00')})
        service = self.service(google, sync_interval=1)
        token = service.sign_up('incoming')
        self.connected(google, service, token)
        self.assertEqual(len(titled(service.feed(token), 'Removed later')), 1)

        google.put_event(EMAIL, {'summary': 'Added there', **timed('2026-10-16T09:00:00+02:00',
                                                                   '2026-10-16T10:00:00+02:00')})
        google.put_event(EMAIL, dict(kept, summary='Kept and renamed'))
        google.cancel_event(EMAIL, gone['id'])

        def settled(expect_present, expect_absent):
            def probe():
                titles = {e['title'] for e in service.feed(token)['events']}
                return expect_present <= titles and not (expect_absent & titles)
            return probe
        self.wait_for('Google’s changes in the feed', settled({'Added there', 'Kept and renamed'},
                                                              {'Removed later', 'Kept'}), service)
        self.assertTrue(google.requests('GET', r'/events\?.*syncToken='), 'an incremental pass')

        # Only one occurrence of a series changes on Google: the series is read whole again.
        weekly = google.put_event(EMAIL, {'summary': 'Weekly', 'recurrence': ['RRULE:FREQ=WEEKLY;COUNT=3'],
                                          **timed('2026-10-06T08:00:00+02:00', '2026-10-06T09:00:00+02:00')})
        self.wait_for('the series', lambda: len(titled(service.feed(token), 'Weekly')) == 3, service)
        google.put_event(EMAIL, {'id': weekly['id'] + '_20261013T060000Z', 'recurringEventId': weekly['id'],
                                 'status': 'cancelled',
                                 'originalStartTime': {'dateTime': '2026-10-13T08:00:00+02:00', 'timeZone': BERLIN}})
        self.wait_for('the cancelled occurrence gone', lambda: sorted(
            e['start']['dateTime'][:10] for e in titled(service.feed(token), 'Weekly')) == ['2026-10-06', '2026-10-20'],
            service)
        self.assertTrue(google.requests('GET', r'/events\?.*iCalUID=' + urllib.parse.quote(weekly['iCalUID'], safe='')))

        # An expired sync token (410) means a full listing, which still sees removals.
        google.expire_sync_tokens(EMAIL)
        gone_quietly = google.find(EMAIL, 'Added there')
        with google.lock:
            del google.calendars[EMAIL]['events'][gone_quietly['id']]  # gone without a trace
        google.put_event(EMAIL, {'summary': 'After the full listing',
                                 **timed('2026-10-17T09:00:00+02:00', '2026-10-17T10:00:00+02:00')})
        self.wait_for('a full listing after 410', settled({'After the full listing', 'Kept and renamed'},
                                                          {'Added there'}), service)

    def test_events_made_moved_and_deleted_here_reach_google(self):
        google = self.standin()
        meet = {'hangoutLink': 'https://meet.example.com/abc-defg-hij',
                'attachments': [{'fileUrl': 'https://drive.example.com/file/1', 'title': 'Agenda'}]}
        google.put_event(EMAIL, {'summary': 'Call with Cy', **meet,
                                 **timed('2026-10-16T09:00:00+02:00', '2026-10-16T10:00:00+02:00')})
        service = self.service(google)
        token = service.sign_up('outgoing')
        account = self.connected(google, service, token)
        calendar = self.first_calendar(service, token, account)
        base = {'accountId': account, 'calendarId': calendar, 'timeZone': BERLIN, 'allDay': False}

        # A move here keeps what only Google holds (the Meet link, attachments).
        call = titled(service.feed(token), 'Call with Cy')[0]
        status, answer = service.change(token, dict(base, action='update', eventId=call['googleEventId'],
                                                    etag=call['etag'], title='Call with Cy',
                                                    start='2026-10-16T09:00:00.000Z', end='2026-10-16T10:00:00.000Z'))
        self.assertEqual(status, 200, answer)
        kept = google.find(EMAIL, 'Call with Cy')
        self.assertEqual(kept['start']['dateTime'], '2026-10-16T11:00:00+02:00')
        self.assertEqual({k: kept.get(k) for k in meet}, meet)

        status, made = service.change(token, dict(base, action='create', eventId='', title='Lunch with Bo',
                                                  start='2026-10-14T10:00:00.000Z', end='2026-10-14T11:00:00.000Z',
                                                  requestId='req-1'))
        self.assertEqual(status, 200, made)
        there = google.find(EMAIL, 'Lunch with Bo')
        self.assertEqual(there['start'], {'dateTime': '2026-10-14T12:00:00+02:00', 'timeZone': BERLIN})
        self.assertEqual(len(titled(service.feed(token), 'Lunch with Bo')), 1)

        status, moved = service.change(token, dict(base, action='update', eventId=made['eventId'], etag=made['etag'],
                                                   title='Lunch with Bo', start='2026-10-14T12:00:00.000Z',
                                                   end='2026-10-14T13:30:00.000Z'))
        self.assertEqual(status, 200, moved)
        after = google.find(EMAIL, 'Lunch with Bo')
        self.assertEqual(after['id'], there['id'])
        self.assertEqual(after['start']['dateTime'], '2026-10-14T14:00:00+02:00')
        self.assertEqual(after['end']['dateTime'], '2026-10-14T15:30:00+02:00')
        writes = google.requests('PATCH', r'/events/' + there['id'] + '$')
        self.assertEqual([w[2].get('If-Match') for w in writes], [there['etag']])
        self.assertEqual([e['start']['dateTime'][:16] for e in titled(service.feed(token), 'Lunch with Bo')],
                         ['2026-10-14T14:00'])

        # A repeating event made here, then one occurrence deleted.
        status, series = service.change(token, dict(base, action='create', eventId='', title='Review',
                                                    start='2026-10-13T07:00:00.000Z', end='2026-10-13T08:00:00.000Z',
                                                    recurrenceRules=['RRULE:FREQ=DAILY;COUNT=3']))
        self.assertEqual(status, 200, series)
        occurrences = sorted(titled(service.feed(token), 'Review'), key=lambda e: e['start']['dateTime'])
        self.assertEqual(len(occurrences), 3)
        status, answer = service.change(token, dict(base, action='delete', eventId=occurrences[1]['googleEventId'],
                                                    recurrenceScope='instance', title='Review',
                                                    start='2026-10-14T07:00:00.000Z', end='2026-10-14T08:00:00.000Z'))
        self.assertEqual(status, 200, answer)
        review = google.find(EMAIL, 'Review')
        self.assertIn('RRULE:FREQ=DAILY;COUNT=3', review['recurrence'])
        self.assertIn(f'EXDATE;TZID={BERLIN}:20261014T090000', review['recurrence'])
        self.assertEqual(len(titled(service.feed(token), 'Review')), 2)
        # One occurrence moved: Google gets it as the changed instance of the series.
        last = sorted(titled(service.feed(token), 'Review'), key=lambda e: e['start']['dateTime'])[-1]
        status, answer = service.change(token, dict(base, action='update', eventId=last['googleEventId'],
                                                    etag=last['etag'], recurrenceScope='instance', title='Review',
                                                    start='2026-10-15T10:00:00.000Z', end='2026-10-15T11:00:00.000Z'))
        self.assertEqual(status, 200, answer)
        with google.lock:
            instance = google.public(google.calendars[EMAIL]['events'][review['id'] + '_20261015T070000Z'])
        self.assertEqual(instance['recurringEventId'], review['id'])
        self.assertEqual(instance['originalStartTime'], {'dateTime': '2026-10-15T09:00:00+02:00', 'timeZone': BERLIN})
        self.assertEqual(instance['start'], {'dateTime': '2026-10-15T12:00:00+02:00', 'timeZone': BERLIN})
        self.assertEqual(sorted(e['start']['dateTime'][:16] for e in titled(service.feed(token), 'Review')),
                         ['2026-10-13T09:00', '2026-10-15T12:00'])

        status, answer = service.change(token, dict(base, action='delete', eventId=moved['eventId'], etag=moved['etag'],
                                                    title='Lunch with Bo', start='2026-10-14T12:00:00.000Z',
                                                    end='2026-10-14T13:30:00.000Z'))
        self.assertEqual(status, 200, answer)
        self.assertIsNone(google.find(EMAIL, 'Lunch with Bo'))
        self.assertTrue(google.requests('DELETE', r'/events/' + there['id'] + '$'))
        self.assertEqual(titled(service.feed(token), 'Lunch with Bo'), [])

    def test_an_event_with_guests_asks_google_to_send_the_invitations(self):
        google = self.standin()
        service = self.service(google)
        token = service.sign_up('inviting')
        account = self.connected(google, service, token)
        calendar = self.first_calendar(service, token, account)
        base = {'accountId': account, 'calendarId': calendar, 'timeZone': BERLIN, 'allDay': False}
        status, made = service.change(token, dict(base, action='create', eventId='', title='Offsite',
                                                  start='2026-10-14T10:00:00.000Z', end='2026-10-14T11:00:00.000Z',
                                                  attendees=['bo@example.org'], visibility='private',
                                                  transparency='transparent'))
        self.assertEqual(status, 200, made)
        there = google.find(EMAIL, 'Offsite')
        self.assertEqual([a['email'] for a in there['attendees']], ['bo@example.org'])
        self.assertEqual((there['visibility'], there['transparency']), ('private', 'transparent'))
        self.assertEqual(len(google.requests('POST', r'/events\?sendUpdates=all$')), 1)
        # An event without guests asks Google to mail no one.
        status, solo = service.change(token, dict(base, action='create', eventId='', title='Focus',
                                                  start='2026-10-15T10:00:00.000Z', end='2026-10-15T11:00:00.000Z'))
        self.assertEqual(status, 200, solo)
        self.assertEqual(len(google.requests('POST', r'sendUpdates')), 1)

    def test_a_change_to_an_event_changed_on_google_since_the_sync_is_refused(self):
        google = self.standin()
        planning = google.put_event(EMAIL, {'summary': 'Planning',
                                            **timed('2026-10-14T09:00:00+02:00', '2026-10-14T10:00:00+02:00')})
        service = self.service(google)  # no background sync during the test
        token = service.sign_up('conflict')
        account = self.connected(google, service, token)
        shown = titled(service.feed(token), 'Planning')[0]
        google.put_event(EMAIL, dict(planning, summary='Planning (moved there)',
                                     **timed('2026-10-14T15:00:00+02:00', '2026-10-14T16:00:00+02:00')))

        status, answer = service.change(token, {
            'action': 'update', 'accountId': account, 'calendarId': shown['calendarId'],
            'eventId': shown['googleEventId'], 'etag': shown['etag'], 'title': 'Planning (moved here)',
            'start': '2026-10-14T10:00:00.000Z', 'end': '2026-10-14T11:00:00.000Z', 'allDay': False,
            'timeZone': BERLIN})
        self.assertEqual((status, answer), (409, {'error': CHANGED_ELSEWHERE}))
        self.assertIsNone(google.find(EMAIL, 'Planning (moved here)'))
        self.assertIsNotNone(google.find(EMAIL, 'Planning (moved there)'))
        titles = {e['title'] for e in service.feed(token)['events']}
        self.assertIn('Planning (moved there)', titles)
        self.assertNotIn('Planning (moved here)', titles)

    def test_an_expired_access_token_is_refreshed_and_kept(self):
        google = self.standin()
        service = self.service(google)
        token = service.sign_up('refresh')
        account = self.connected(google, service, token)
        calendar = self.first_calendar(service, token, account)
        with service.database() as db:
            sealed_before = db.execute('SELECT sealed_secret FROM remote_accounts').fetchone()[0]
        google.expire_access_tokens()

        status, made = service.change(token, {'action': 'create', 'accountId': account, 'calendarId': calendar,
                                              'eventId': '', 'title': 'After a refresh', 'timeZone': BERLIN,
                                              'allDay': False, 'start': '2026-10-14T10:00:00.000Z',
                                              'end': '2026-10-14T11:00:00.000Z'})
        self.assertEqual(status, 200, made)
        self.assertIsNotNone(google.find(EMAIL, 'After a refresh'))
        self.assertEqual(google.grants.count('refresh_token'), 1)
        with service.database() as db:
            sealed_after = db.execute('SELECT sealed_secret FROM remote_accounts').fetchone()[0]
        self.assertNotEqual(sealed_after, sealed_before)
        # The next call uses the kept token: no second refresh.
        status, _ = service.change(token, dict(made, action='delete', accountId=account, calendarId=calendar,
                                               title='After a refresh', timeZone=BERLIN, allDay=False,
                                               start='2026-10-14T10:00:00.000Z', end='2026-10-14T11:00:00.000Z'))
        self.assertEqual(status, 200)
        self.assertEqual(google.grants.count('refresh_token'), 1)

    def test_a_refused_refresh_asks_to_reconnect_while_everything_else_answers(self):
        google = self.standin()
        google.put_event(EMAIL, {'summary': 'Mirrored before', **timed('2026-10-14T09:00:00+02:00',
                                                                       '2026-10-14T10:00:00+02:00')})
        service = self.service(google, sync_interval=1)
        token = service.sign_up('revoked')
        account = self.connected(google, service, token)
        local = next(c for c in service.feed(token)['calendars'] if not c['accountId'].startswith('google:'))
        status, made = service.change(token, {'action': 'create', 'accountId': local['accountId'],
                                              'calendarId': local['id'], 'eventId': '', 'title': 'Local dinner',
                                              'timeZone': BERLIN, 'allDay': False,
                                              'start': '2026-10-14T17:00:00.000Z', 'end': '2026-10-14T18:00:00.000Z'})
        self.assertEqual(status, 200, made)
        google.revoke_refresh_tokens()
        google.expire_access_tokens()

        feed = self.wait_for('the reconnect sentence',
                             lambda: (lambda f: f if f['errors'] else None)(service.feed(token)),
                             service)
        self.assertEqual(feed['errors'], [RECONNECT])
        self.assertEqual(len(titled(feed, 'Local dinner')), 1)
        self.assertEqual(len(titled(feed, 'Mirrored before')), 1)
        self.assertIn(account, [a['id'] for a in feed['accounts']])
        self.assertIn('invalid_grant', ''.join(service.log))
        # Connecting again renews the same account, and the sentence goes.
        self.assertEqual(self.browse_consent(service.consent_url(token), service, token), 'added')
        self.wait_for('the sentence to go', lambda: not service.feed(token)['errors'], service)
        self.assertEqual([a['id'] for a in service.feed(token)['accounts'] if a['id'].startswith('google:')], [account])

    def test_removing_the_account_takes_its_calendars_events_and_sealed_tokens(self):
        google = self.standin()
        google.put_event(EMAIL, {'summary': 'Gone with the account',
                                 **timed('2026-10-14T09:00:00+02:00', '2026-10-14T10:00:00+02:00')})
        service = self.service(google)
        token = service.sign_up('removal')
        account = self.connected(google, service, token)
        other = service.sign_up('someone-else')
        with service.database() as db:
            self.assertEqual(db.execute('SELECT count(*) FROM remote_accounts').fetchone()[0], 1)

        self.assertEqual(service.call('DELETE', '/api/google/connections', {'accountId': account}, other)[0], 404)
        status, answer = service.call('DELETE', '/api/google/connections', {'accountId': account}, token)
        self.assertEqual((status, answer), (200, {'ok': True}))
        feed = service.feed(token)
        self.assertNotIn(account, [a['id'] for a in feed['accounts']])
        self.assertEqual([c for c in feed['calendars'] if c['accountId'] == account], [])
        self.assertEqual(titled(feed, 'Gone with the account'), [])
        with service.database() as db:
            self.assertEqual(db.execute('SELECT count(*) FROM remote_accounts').fetchone()[0], 0)
            self.assertEqual(db.execute('SELECT count(*) FROM remote_resources').fetchone()[0], 0)
        self.assertEqual(service.call('DELETE', '/api/google/connections', {'accountId': account}, token)[0], 404)

    def test_a_forged_replayed_or_refused_consent_adds_no_account(self):
        google = self.standin()
        service = self.service(google)
        token = service.sign_up('states')
        callback = f'http://127.0.0.1:{service.port}/google/oauth/callback'
        # A state the service never gave out, with a code Google did give.
        url = service.consent_url(token)
        status, location, _ = get(url)
        code = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(location).query))['code']
        forged = callback + '?' + urllib.parse.urlencode({'state': 'x' * 43, 'code': code})
        self.assertEqual(app_status(get(forged)[1]), 'invalid_state')
        self.assertEqual(google.grants, [])
        # The real callback works once; replayed, its state is spent.
        status, app_link, page = get(location)
        self.assertEqual((status, app_status(app_link)), (302, 'code'))
        self.assertIn('Back to Plumdial', page)
        self.assertEqual(app_status(get(location)[1]), 'invalid_state')
        # Nothing is exchanged until the app finishes it.
        self.assertEqual(google.grants, [])
        self.assertEqual(service.finish(token, app_link, service.last_app.verifier), (200, 'added'))
        self.assertEqual(google.grants, ['authorization_code'])
        # Saying no on Google's page ends there too.
        google.deny_consent = True
        self.assertEqual(self.browse_consent(service.consent_url(token), service, token), 'denied')
        self.assertEqual(len([a for a in service.feed(token)['accounts'] if a['id'].startswith('google:')]), 1)

    def test_a_consent_finishes_only_for_the_app_and_user_that_started_it(self):
        google = self.standin()
        service = self.service(google)
        ann = service.sign_up('starter')
        bob = service.sign_up('given-the-link')

        def google_accounts(token):
            return [a['id'] for a in service.feed(token)['accounts'] if a['id'].startswith('google:')]

        # Ann's consent link passed on to Bob, whose browser and signed-in app
        # take it from there; or Ann's own code posted without her app's
        # verifier, or with another app's. Each code is spent by its first post.
        another_app = App()
        refusals = [
            ('another user', bob, lambda app: app.verifier, 403, 'other_user'),
            ('no verifier', ann, lambda app: None, 403, 'other_app'),
            ('another app', ann, lambda app: another_app.verifier, 403, 'other_app'),
            ('the challenge, not the verifier', ann, lambda app: app.challenge, 403, 'other_app'),
        ]
        for name, poster, verifier_of, http_status, outcome in refusals:
            with self.subTest(name):
                app = App()
                link = self.browse(service.consent_url(ann, app=app))
                self.assertEqual(app_status(link), 'code')
                self.assertEqual(dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(link).query))['flow'], app.challenge)
                self.assertEqual(service.finish(poster, link, verifier_of(app)), (http_status, outcome))
                self.assertEqual(service.finish(ann, link, app.verifier), (400, 'invalid_state'))
        self.assertEqual(google.grants, [], 'no refused code reached Google')
        self.assertEqual((google_accounts(ann), google_accounts(bob)), ([], []))
        self.assertEqual(service.finish(ann, APP_LINK + '?code=' + 'x' * 43, 'y' * 43), (400, 'invalid_state'))
        status, _ = service.call('POST', FINISH, {'code': 'x' * 43, 'verifier': 'y' * 43})
        self.assertEqual(status, 401)

        # The app that started it, signed in as the one who did: connected.
        app = App()
        link = self.browse(service.consent_url(ann, app=app))
        self.assertEqual(service.finish(ann, link, app.verifier), (200, 'added'))
        self.assertEqual(len(google_accounts(ann)), 1)
        self.assertEqual(google_accounts(bob), [])
        # A start without the app's challenge is refused.
        for body in ({'drive': False}, {'drive': False, 'appChallenge': 'short'}):
            status, answer = service.call('POST', '/api/google/desktop-connect', body, ann)
            self.assertEqual(status, 400, answer)

    def test_a_client_secret_other_users_may_read_keeps_the_service_from_starting(self):
        google = self.standin()
        with self.assertRaises(RuntimeError) as refused:
            Service(self.root, 3600, google, secret_mode=0o644)
        self.assertIn('chmod 600', str(refused.exception))
        self.assertNotIn(CLIENT_SECRET, str(refused.exception))

    def test_tokens_handed_over_after_a_sign_in_become_a_google_account(self):
        google = self.standin()
        google.put_event(EMAIL, {'summary': 'Seen after sign-in',
                                 **timed('2026-10-14T09:00:00+02:00', '2026-10-14T10:00:00+02:00')})
        service = self.service(google)
        token = service.sign_up('handover')
        access, refresh = google.issue_tokens()
        status, answer = service.call('POST', '/api/google/connections',
                                      {'accessToken': access, 'refreshToken': refresh}, token)
        self.assertEqual((status, answer), (200, {'ok': True}))
        feed = self.wait_for('the handed-over account',
                             lambda: (lambda f: f if titled(f, 'Seen after sign-in') else None)(service.feed(token)),
                             service)
        self.assertEqual([a['email'] for a in feed['accounts'] if a['id'].startswith('google:')], [EMAIL])
        self.assertNotIn(access.encode(), service.stored_bytes())
        self.assertNotIn(refresh.encode(), service.stored_bytes())
        # Removing the account takes the handed-over copy of its tokens too.
        account = next(a['id'] for a in feed['accounts'] if a['id'].startswith('google:'))
        with service.database() as db:
            google_tokens = "SELECT count(*) FROM provider_tokens WHERE provider = 'google'"
            self.assertEqual(db.execute(google_tokens).fetchone()[0], 1)
        self.assertEqual(service.call('DELETE', '/api/google/connections', {'accountId': account}, token)[0], 200)
        with service.database() as db:
            self.assertEqual(db.execute(google_tokens).fetchone()[0], 0)
            self.assertEqual(db.execute('SELECT count(*) FROM remote_accounts').fetchone()[0], 0)

    def test_without_a_google_client_connecting_says_why_in_a_sentence(self):
        service = self.service(None)
        token = service.sign_up('unconfigured')
        status, answer = service.call('POST', '/api/google/desktop-connect', {'drive': False}, token)
        self.assertEqual((status, answer), (503, {'error': NOT_SET_UP}))
        self.assertEqual(get(f'http://127.0.0.1:{service.port}/google/oauth/callback?state=x&code=y')[0], 404)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
