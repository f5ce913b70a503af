#!/usr/bin/env python3
"""CalDAV servers' known quirks, and bad answers, against the real service.

Radicale holds the calendars; caldav_quirk_proxy.py sits in front of it and
behaves like the servers clients break on, one quirk at a time. The service
connects through the proxy; the test makes the server's side of each story
with plain WebDAV requests straight to Radicale, and reads it back the same
way: every event in exactly one resource, nothing lost, and the feed showing
each event once.

    caldav_quirks_test.py --service build/plumdial-service
"""
import argparse
import base64
import pathlib
import re
import sys
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import caldav_test  # noqa: E402
from caldav_test import (PASSWORD, USER, CalDavCase, Dav, Radicale, events_titled, free_port,  # noqa: E402
                         vcalendar, vevent)
from caldav_quirk_proxy import QuirkProxy  # noqa: E402

OTHER_USER, OTHER_PASSWORD = 'bo@example.com', 'qrst-uvwx-yzab-cdef'
CHANGED_ELSEWHERE = ('This event was changed elsewhere. Reload your calendar to see the latest version, then make '
                     'your change again.')


def sync_failed(email):
    return f'We couldn’t update the calendars of {email} just now, so they show what was saved earlier.'


def login_refused(email, server):
    """A server the user named is named by its host and port, never as Apple."""
    return f'{server} no longer accepts the user name and password of {email}. Remove the account and connect it again.'


def unreadable(email):
    return (f'The calendar server of {email} sent something we couldn’t read, so its calendars show what was saved '
            'earlier.')


def too_large(email):
    return (f'A calendar of {email} is larger than Plumdial brings in (25,000 events or 32 MB at a time), so it '
            'shows what was saved earlier.')


class TwoUserRadicale(Radicale):
    """Radicale with a second login, for a second account beside the one under test."""

    def start(self):
        users = self.dir / 'users'
        if OTHER_USER not in users.read_text(encoding='utf-8'):
            users.write_text(users.read_text(encoding='utf-8') + f'{OTHER_USER}:{OTHER_PASSWORD}\n', encoding='utf-8')
        super().start()


class OtherDav(Dav):
    def __init__(self, server):
        super().__init__(server)
        self.auth = {'Authorization': 'Basic ' + base64.b64encode(f'{OTHER_USER}:{OTHER_PASSWORD}'.encode()).decode()}
        self.home = f'/{OTHER_USER}/'

    def make_calendar(self, name, display, color):
        home, self.server.home = self.server.home, self.home
        try:
            return super().make_calendar(name, display, color)
        finally:
            self.server.home = home


def uids_by_resource(dav, calendar):
    """{path: [UID, …]} of every resource, read straight from the server."""
    return {path: sorted(set(re.findall(r'^UID:(.*?)\r?$', ics, re.M))) for path, ics in resources_of(dav,
                                                                                                      calendar).items()}


def resources_of(dav, calendar):
    """{path, unquoted: ics text} of every resource, read straight from the server."""
    return {urllib.parse.unquote(path): ics for path, ics in dav.resources(calendar).items()}


def vm_hwm_kib(pid):
    for line in pathlib.Path(f'/proc/{pid}/status').read_text().splitlines():
        if line.startswith('VmHWM:'):
            return int(line.split()[1])
    return 0


class Quirks(CalDavCase):
    def proxy(self, server, *quirks, port=None):
        proxy = QuirkProxy(server.port, quirks, port=port)
        self.addCleanup(proxy.stop)
        return proxy

    def connect_through(self, proxy, service, token, email=USER, password=PASSWORD):
        status, answer = service.call('POST', '/api/apple/connections',
                                      {'email': email, 'password': password, 'serverUrl': proxy.url}, token)
        self.assertIn(status, (200, 201), answer)
        return answer['accountId']

    def sync(self, proxy, service, token):
        """Connecting again with the same login syncs the account before it answers."""
        self.assertEqual(self.connect_through(proxy, service, token), self.account)

    def assert_once_each(self, feed, titles):
        counts = {t: len(events_titled(feed, t)) for t in titles}
        self.assertEqual(counts, {t: n for t, n in titles.items()}, feed['errors'])

    def assert_one_resource_per_uid(self, dav, calendar):
        seen = {}
        for path, uids in uids_by_resource(dav, calendar).items():
            self.assertEqual(len(uids), 1, (path, uids))
            self.assertNotIn(uids[0], seen, (path, seen.get(uids[0])))
            seen[uids[0]] = path
        return seen

    def test_each_quirk_of_a_real_server_is_survived(self):
        cases = [
            ('put-without-etag',), ('listing-without-etag',), ('empty-404-propstat',), ('names-unlike-uids',),
            ('report-needs-vevent-filter',),
            ('put-without-etag', 'listing-without-etag', 'empty-404-propstat', 'names-unlike-uids',
             'report-needs-vevent-filter'),
        ]
        for quirks in cases:
            with self.subTest(quirks=quirks):
                self.survive(quirks)

    def survive(self, quirks):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        # Names unlike the UIDs, and a series with its moved occurrence in one resource.
        dav.put(work + 'not-the-uid.ics', vcalendar(vevent('single@test', 'Dentist', '20261014T090000',
                                                           '20261014T100000')))
        dav.put(work + 'series.ics', vcalendar(
            vevent('weekly@test', 'Standup', '20261005T093000', '20261005T100000', 'RRULE:FREQ=WEEKLY;COUNT=4\r\n'),
            vevent('weekly@test', 'Standup (moved)', '20261014T110000', '20261014T113000',
                   'RECURRENCE-ID;TZID=Europe/Berlin:20261012T093000\r\n')))
        proxy = self.proxy(server, *quirks)
        service = self.service(sync_interval=3600)
        token = service.sign_up('quirks-' + '-'.join(q[:6] for q in quirks))
        self.account = self.connect_through(proxy, service, token)
        feed = service.feed(token)
        self.assertEqual(feed['errors'], [])
        self.assert_once_each(feed, {'Dentist': 1, 'Standup': 3, 'Standup (moved)': 1})

        # Changes there, seen by the next sync.
        dav.put(work + 'not-the-uid.ics', vcalendar(vevent('single@test', 'Dentist (moved)', '20261014T140000',
                                                           '20261014T150000')))
        dav.put(work + 'series.ics', vcalendar(
            vevent('weekly@test', 'Standup', '20261005T093000', '20261005T100000', 'RRULE:FREQ=WEEKLY;COUNT=4\r\n'),
            vevent('weekly@test', 'Standup (moved again)', '20261014T120000', '20261014T123000',
                   'RECURRENCE-ID;TZID=Europe/Berlin:20261012T093000\r\n')))
        dav.put(work + 'zz-another-name.ics', vcalendar(vevent('added@test', 'Added there', '20261016T090000',
                                                               '20261016T100000')))
        self.sync(proxy, service, token)
        feed = service.feed(token)
        self.assertEqual(feed['errors'], [])
        self.assert_once_each(feed, {'Dentist': 0, 'Dentist (moved)': 1, 'Standup': 3, 'Standup (moved)': 0,
                                     'Standup (moved again)': 1, 'Added there': 1})

        # Changes here, each to its own resource on the server.
        calendar = events_titled(feed, 'Dentist (moved)')[0]['calendarId']
        base = {'accountId': self.account, 'calendarId': calendar, 'timeZone': 'Europe/Berlin', 'allDay': False}
        status, made = service.change(token, dict(base, action='create', eventId='', title='Lunch',
                                                  start='2026-10-15T10:00:00.000Z', end='2026-10-15T11:00:00.000Z'))
        self.assertEqual(status, 200, made)
        dentist = events_titled(feed, 'Dentist (moved)')[0]
        status, answer = service.change(token, dict(base, action='update', eventId=dentist['googleEventId'],
                                                    etag=dentist['etag'], title='Dentist here',
                                                    start='2026-10-14T13:00:00.000Z', end='2026-10-14T14:00:00.000Z'))
        self.assertEqual(status, 200, answer)
        third = sorted(events_titled(feed, 'Standup'), key=lambda e: e['start']['dateTime'])[1]
        self.assertEqual(third['start']['dateTime'][:10], '2026-10-19')
        status, answer = service.change(token, dict(base, action='update', eventId=third['googleEventId'],
                                                    etag=third['etag'], title='Standup (here)',
                                                    recurrenceScope='instance', start=third['start']['dateTime'],
                                                    end=third['end']['dateTime']))
        self.assertEqual(status, 200, answer)
        added = events_titled(feed, 'Added there')[0]
        status, answer = service.change(token, dict(base, action='delete', eventId=added['googleEventId'],
                                                    etag=added['etag'], title='Added there',
                                                    start=added['start']['dateTime'], end=added['end']['dateTime']))
        self.assertEqual(status, 200, answer)

        # The server, read straight: one resource per event, each as changed.
        where = self.assert_one_resource_per_uid(dav, work)
        self.assertEqual(len(where), 3, where)
        self.assertLessEqual({'single@test', 'weekly@test'}, set(where))
        resources = resources_of(dav, work)
        self.assertEqual(where['single@test'], work + 'not-the-uid.ics')
        self.assertIn('SUMMARY:Dentist here', resources[where['single@test']])
        self.assertIn('DTSTART;TZID=Europe/Berlin:20261014T150000', resources[where['single@test']])
        series = resources[where['weekly@test']]
        self.assertIn('RRULE:FREQ=WEEKLY;COUNT=4', series)
        self.assertIn('SUMMARY:Standup (moved again)', series)
        self.assertIn('SUMMARY:Standup (here)', series)
        lunch_path = next(p for u, p in where.items() if u not in ('single@test', 'weekly@test'))
        self.assertIn('SUMMARY:Lunch', resources[lunch_path])
        if 'names-unlike-uids' in quirks:
            self.assertRegex(lunch_path, r'/srv-[0-9a-f]+\.ics$')

        # And the feed after one more sync: the same, each once.
        self.sync(proxy, service, token)
        feed = service.feed(token)
        self.assertEqual(feed['errors'], [])
        self.assert_once_each(feed, {'Lunch': 1, 'Dentist here': 1, 'Dentist (moved)': 0, 'Standup': 2,
                                     'Standup (here)': 1, 'Standup (moved again)': 1, 'Added there': 0})
        # The copy we hold is trusted again: a second change of ours goes through.
        lunch = events_titled(feed, 'Lunch')[0]
        status, answer = service.change(token, dict(base, action='update', eventId=lunch['googleEventId'],
                                                    etag=lunch['etag'], title='Lunch later',
                                                    start='2026-10-15T12:00:00.000Z', end='2026-10-15T13:00:00.000Z'))
        self.assertEqual(status, 200, answer)
        self.assertIsNotNone(dav.find(work, 'Lunch later'))
        self.assertEqual(len(self.assert_one_resource_per_uid(dav, work)), 3)

    def test_many_events_from_a_server_that_wants_a_vevent_filter_come_in_one_query(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        titles = [f'Event {n:03d}' for n in range(260)]
        for n, title in enumerate(titles):
            day, slot = divmod(n, 20)
            start = f'202610{5 + day:02d}T{7 + slot // 2:02d}{30 * (slot % 2):02d}00'
            dav.put(work + f'e{n}.ics', vcalendar(vevent(f'e{n}@test', title, start, f'202610{5 + day:02d}T220000')))
        # And one that holds a task only, which a VEVENT filter leaves out.
        dav.put(work + 'task.ics', 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//caldav test//EN\r\nBEGIN:VTODO\r\n'
                                   'UID:t@test\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:A task\r\nEND:VTODO\r\n'
                                   'END:VCALENDAR\r\n')
        proxy = self.proxy(server, 'report-needs-vevent-filter')
        service = self.service(sync_interval=3600)
        token = service.sign_up('query')
        self.account = self.connect_through(proxy, service, token)
        feed = service.feed(token)
        self.assertEqual(feed['errors'], [])
        self.assertEqual(sorted(e['title'] for e in feed['events'] if e['accountId'] == self.account), titles)
        reports = [r[4] for r in proxy.requests if r[0] == 'REPORT']
        self.assertIn(207, reports)  # the calendar-query, with its filter
        gets = [r[1] for r in proxy.requests if r[0] == 'GET']
        self.assertEqual(gets, [work + 'task.ics'])

    def test_a_change_there_between_our_read_and_our_write_is_refused_with_the_etag_of_our_copy(self):
        for action in ('update', 'delete'):
            with self.subTest(action=action):
                server = self.server()
                dav = Dav(server)
                work = dav.make_calendar('work', 'Work', '#FF8800FF')
                dav.put(work + 'x.ics', vcalendar(vevent('x@test', 'Planning', '20261014T090000', '20261014T100000')))
                proxy = self.proxy(server)
                service = self.service(sync_interval=3600)
                token = service.sign_up('race-' + action)
                self.account = self.connect_through(proxy, service, token)
                shown = events_titled(service.feed(token), 'Planning')[0]
                _, _, our_etag = dav.request('GET', work + 'x.ics')

                proxy.quirks.add('change-before-write')
                status, answer = service.change(token, {
                    'action': action, 'accountId': self.account, 'calendarId': shown['calendarId'],
                    'eventId': shown['googleEventId'], 'etag': shown['etag'], 'title': 'Planning (here)',
                    'start': '2026-10-14T10:00:00.000Z', 'end': '2026-10-14T11:00:00.000Z', 'allDay': False,
                    'timeZone': 'Europe/Berlin'})
                self.assertEqual((status, answer), (409, {'error': CHANGED_ELSEWHERE}))
                self.assertEqual(proxy.interfered, [work + 'x.ics'])
                writes = [r for r in proxy.requests if r[0] in ('PUT', 'DELETE')]
                expected = [('PUT' if action == 'update' else 'DELETE', our_etag, 412)]
                self.assertEqual([(w[0], w[2], w[4]) for w in writes], expected)
                # Theirs stays there, and is what the feed shows now.
                self.assertIsNotNone(dav.find(work, 'Planning (changed there)'))
                self.assertIsNone(dav.find(work, 'Planning (here)'))
                self.assert_once_each(service.feed(token), {'Planning (changed there)': 1, 'Planning': 0,
                                                            'Planning (here)': 0})

    def test_a_write_answered_without_its_etag_is_read_back_before_the_copy_is_trusted(self):
        # Someone changes the event right after our PUT. With an etag in the
        # answer that change is caught by the next If-Match; without one,
        # asking for the etag alone would fetch the newer etag with our older
        # text, and the next write would wipe their change unseen.
        for quirks in (('change-after-put',), ('change-after-put', 'put-without-etag')):
            with self.subTest(quirks=quirks):
                server = self.server()
                dav = Dav(server)
                work = dav.make_calendar('work', 'Work', '#FF8800FF')
                proxy = self.proxy(server, *quirks)
                service = self.service(sync_interval=3600)
                token = service.sign_up('readback-' + str(len(quirks)))
                self.account = self.connect_through(proxy, service, token)
                calendar = next(c['id'] for c in service.feed(token)['calendars'] if c['accountId'] == self.account)
                base = {'accountId': self.account, 'calendarId': calendar, 'timeZone': 'Europe/Berlin',
                        'allDay': False, 'start': '2026-10-15T10:00:00.000Z', 'end': '2026-10-15T11:00:00.000Z'}
                status, made = service.change(token, dict(base, action='create', eventId='', title='Lunch'))
                self.assertEqual(status, 200, made)
                self.assertEqual(len(proxy.interfered), 1)

                # Our next write, from the copy we were given, never wipes theirs.
                status, answer = service.change(token, dict(base, action='update', eventId=made['eventId'],
                                                            etag=made['etag'], title='Lunch (here)'))
                self.assertEqual((status, answer), (409, {'error': CHANGED_ELSEWHERE}))
                self.assertIsNotNone(dav.find(work, 'Lunch (changed there)'))
                self.assertIsNone(dav.find(work, 'Lunch (here)'))
                feed = service.feed(token)
                self.assert_once_each(feed, {'Lunch (changed there)': 1, 'Lunch': 0})
                # From what the feed shows now, it goes through.
                shown = events_titled(feed, 'Lunch (changed there)')[0]
                status, answer = service.change(token, dict(base, action='update', eventId=shown['googleEventId'],
                                                            etag=shown['etag'], title='Lunch (here)'))
                self.assertEqual(status, 200, answer)
                self.assertIsNotNone(dav.find(work, 'Lunch (here)'))
                self.assertEqual(len(dav.resources(work)), 1)

    def test_a_change_the_server_takes_only_half_of_is_undone_there(self):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        series = vcalendar(vevent('weekly@test', 'Standup', '20261005T093000', '20261005T100000',
                                  'RRULE:FREQ=WEEKLY;COUNT=4\r\n'))
        dav.put(work + 'series.ics', series)
        proxy = self.proxy(server)
        service = self.service(sync_interval=3600)
        token = service.sign_up('half')
        self.account = self.connect_through(proxy, service, token)
        before = service.feed(token)
        third = sorted(events_titled(before, 'Standup'), key=lambda e: e['start']['dateTime'])[2]

        # This and the following occurrences: a new series starts there (a
        # new resource, written first), then the series ends before them (a
        # write over the old resource, which meets a change made there).
        proxy.quirks.add('change-before-write')
        status, answer = service.change(token, {
            'action': 'update', 'accountId': self.account, 'calendarId': third['calendarId'],
            'eventId': third['googleEventId'], 'etag': third['etag'], 'title': 'Standup later',
            'recurrenceScope': 'following', 'start': '2026-10-19T08:00:00.000Z', 'end': '2026-10-19T08:30:00.000Z',
            'allDay': False, 'timeZone': 'Europe/Berlin'})
        self.assertEqual((status, answer), (409, {'error': CHANGED_ELSEWHERE}))
        made = [r[1] for r in proxy.requests if r[0] == 'PUT' and r[3] == '*' and r[4] in (200, 201, 204)]
        self.assertEqual(len(made), 1, proxy.requests)
        self.assertIn(('DELETE', made[0]), [(r[0], r[1]) for r in proxy.requests if r[4] in (200, 204)])
        resources = resources_of(dav, work)
        self.assertEqual(list(resources), [work + 'series.ics'])
        events = re.findall(r'BEGIN:VEVENT.*?END:VEVENT', resources[work + 'series.ics'], re.S)
        self.assertEqual([re.findall(r'^RRULE:.*?\r?$', e, re.M) for e in events], [['RRULE:FREQ=WEEKLY;COUNT=4\r']])
        after = service.feed(token)
        self.assertEqual(sorted(e['start']['dateTime'] for e in events_titled(after, 'Standup (changed there)')),
                         sorted(e['start']['dateTime'] for e in events_titled(before, 'Standup')))
        self.assertEqual(events_titled(after, 'Standup later'), [])

    def test_bad_answers_leave_the_mirror_and_other_accounts_as_they_were(self):
        cases = [
            ('refuse-login', login_refused),
            ('malformed-xml', lambda email, _: unreadable(email)),
            ('malformed-ics', lambda email, _: unreadable(email)),
            ('huge-listing', lambda email, _: too_large(email)),
            ('endless-answer', lambda email, _: too_large(email)),
            ('stopped', lambda email, _: sync_failed(email)),
        ]
        for quirk, sentence in cases:
            with self.subTest(quirk=quirk):
                self.bad_answers(quirk, sentence)

    def bad_answers(self, quirk, sentence):
        server = self.server(TwoUserRadicale)
        dav, other = Dav(server), OtherDav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        theirs = other.make_calendar('home', 'Home', '#3366CCFF')
        dav.put(work + 'a.ics', vcalendar(vevent('a@test', 'Readable', '20261014T090000', '20261014T100000')))
        other.put(theirs + 'b.ics', vcalendar(vevent('b@test', 'Other account', '20261014T110000', '20261014T120000')))
        proxy = self.proxy(server)
        sentence = sentence(USER, f'127.0.0.1:{proxy.port}')
        service = self.service(sync_interval=1)
        self.addCleanup(lambda: self.assertNotIn(OTHER_PASSWORD, ''.join(service.log)))
        token = service.sign_up('bad-' + quirk)
        account = self.connect_through(proxy, service, token)
        status, answer = service.call('POST', '/api/apple/connections', {
            'email': OTHER_USER, 'password': OTHER_PASSWORD, 'serverUrl': server.url}, token)
        self.assertEqual(status, 201, answer)
        mirrored = [(e['id'], e['title'], e['start']) for e in service.feed(token)['events']
                    if e['accountId'] == account]
        self.assertEqual([m[1] for m in mirrored], ['Readable'])

        # The server changes, and then answers badly.
        dav.put(work + 'a.ics', vcalendar(vevent('a@test', 'Garbled' if quirk == 'malformed-ics' else 'Readable later',
                                                 '20261014T090000', '20261014T100000')))
        if quirk == 'stopped':
            proxy.stop()
        else:
            proxy.quirks.add(quirk)
        other.put(theirs + 'b.ics', vcalendar(vevent('b@test', 'Other account later', '20261014T110000',
                                                     '20261014T120000')))

        def settled():
            feed = service.feed(token)
            return feed if feed['errors'] and events_titled(feed, 'Other account later') else None
        feed = self.wait_for('the error and the other account’s change', settled, service=service)
        self.assertEqual(feed['errors'], [sentence])
        self.assertEqual([(e['id'], e['title'], e['start']) for e in feed['events'] if e['accountId'] == account],
                         mirrored)
        self.assertEqual([r for r in proxy.requests if r[0] in ('PUT', 'DELETE', 'PROPPATCH', 'MKCALENDAR')], [])
        # Whatever the server sent, the service held at most a bounded part of it.
        self.assertLess(vm_hwm_kib(service.process.pid), 256 * 1024)

        # Once the server answers well again, the change arrives and the sentence goes.
        if quirk == 'stopped':
            self.proxy(server, port=proxy.port)
        else:
            proxy.quirks.discard(quirk)
        title = 'Garbled' if quirk == 'malformed-ics' else 'Readable later'

        def recovered():
            feed = service.feed(token)
            return feed if not feed['errors'] and events_titled(feed, title) else None
        feed = self.wait_for('the sentence to go', recovered, service=service)
        self.assertEqual(len(events_titled(feed, title)), 1)
        self.assertEqual(events_titled(feed, 'Readable'), [])

    def test_a_connection_that_can_not_be_made_says_why(self):
        server = self.server()
        service = self.service(sync_interval=3600)
        token = service.sign_up('connect-bad')
        closed = f'http://127.0.0.1:{free_port()}'
        status, answer = service.call('POST', '/api/apple/connections',
                                      {'email': USER, 'password': PASSWORD, 'serverUrl': closed}, token)
        # Nothing listening, and a server that answers but not as a CalDAV
        # server, read alike: the form can't tell open ports from closed.
        nothing_there = (502, {'error': 'We couldn’t reach a CalDAV server there. Check its address and try again.'})
        self.assertEqual((status, answer), nothing_there)
        status, answer = service.call('POST', '/api/apple/connections',
                                      {'email': USER, 'password': PASSWORD,
                                       'serverUrl': f'http://127.0.0.1:{service.port}/'}, token)
        self.assertEqual((status, answer), nothing_there)
        for quirk in ('malformed-xml', 'endless-answer'):
            with self.subTest(quirk=quirk):
                proxy = self.proxy(server, quirk)
                status, answer = self.connect_attempt(service, token, proxy)
                self.assertEqual((status, answer), (502, {'error': 'That calendar server sent an answer Plumdial '
                                                                   'doesn’t accept, so the account wasn’t connected.'}))
        self.assertEqual([a for a in service.feed(token)['accounts'] if a['id'].startswith('apple:')], [])

    def connect_attempt(self, service, token, proxy):
        return service.call('POST', '/api/apple/connections',
                            {'email': USER, 'password': PASSWORD, 'serverUrl': proxy.url}, token)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    caldav_test.ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
