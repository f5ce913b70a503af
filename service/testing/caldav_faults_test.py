#!/usr/bin/env python3
"""Remote writes that neither lose nor double an event when the network
between the service and a real CalDAV server (Radicale) fails at the worst
moment, or the service is killed (SIGKILL) between the writes of one change.

The fault proxy (caldav_fault_proxy.py) sits in front of Radicale; the test
reads the server's copy with plain WebDAV requests.

    caldav_faults_test.py --service build/plumdial-service
"""
import datetime
import pathlib
import re
import sys
import threading
import time
import urllib.parse
import zoneinfo

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import caldav_test  # noqa: E402
from caldav_fault_proxy import FaultProxy  # noqa: E402
from caldav_test import PASSWORD, USER, CalDavCase, Dav, events_titled, vcalendar, vevent  # noqa: E402

BERLIN = zoneinfo.ZoneInfo('Europe/Berlin')
UTC = datetime.timezone.utc


def moment(params, value):
    zone = re.search(r'TZID=([^;:]+)', params)
    if value.endswith('Z'):
        return datetime.datetime.strptime(value, '%Y%m%dT%H%M%SZ').replace(tzinfo=UTC)
    return datetime.datetime.strptime(value, '%Y%m%dT%H%M%S').replace(
        tzinfo=zoneinfo.ZoneInfo(zone.group(1)) if zone else BERLIN)


def weekly_occurrences(ics):
    """(title, UTC start) of every occurrence of the weekly series and single events in one resource."""
    unfolded = re.sub(r'\r?\n[ \t]', '', ics)
    out = []
    for block in re.findall(r'BEGIN:VEVENT\r?\n(.*?)END:VEVENT', unfolded, re.S):
        props, exdates = {}, set()
        for line in block.splitlines():
            name_params, _, value = line.partition(':')
            name, _, params = name_params.partition(';')
            if name == 'EXDATE':
                exdates |= {moment(params, v).astimezone(UTC) for v in value.split(',')}
            else:
                props[name] = (params, value)
        start = moment(*props['DTSTART'])
        title = props.get('SUMMARY', ('', ''))[1]
        rule = dict(p.split('=', 1) for p in props.get('RRULE', ('', ''))[1].split(';') if '=' in p)
        assert not rule or rule['FREQ'] == 'WEEKLY', rule
        count = int(rule.get('COUNT', 1000 if 'UNTIL' in rule else 1))
        until = moment('', rule['UNTIL']) if 'UNTIL' in rule else None
        for i in range(count):
            at = start + datetime.timedelta(days=7 * i)
            if until and at > until:
                break
            if at.astimezone(UTC) not in exdates:
                out.append((title, at.astimezone(UTC)))
    return out


def resources(dav, calendar):
    """{path, unquoted: ics text} of every resource, read straight from the server."""
    return {urllib.parse.unquote(path): ics for path, ics in dav.resources(calendar).items()}


def server_occurrences(dav, calendar):
    return sorted(o for ics in resources(dav, calendar).values() for o in weekly_occurrences(ics))


class ShortDeadlineService(caldav_test.Service):
    """A service whose changes to remote calendars keep the window's request at most a second."""

    def settings(self):
        return ['--write-deadline', '1']


STILL_SENDING = ('The calendar server is slow to answer, so this change isn’t confirmed yet. It shows in your '
                 'calendar once the server has it; saving it again won’t make a second copy.')
BUSY = 'The calendar server took too long with an earlier change, so this one wasn’t saved. Try again in a moment.'


class Faults(CalDavCase):
    def proxy(self, server):
        proxy = FaultProxy(server.port)
        self.addCleanup(proxy.stop)
        self.addCleanup(proxy.release)
        return proxy

    def connect_through(self, proxy, service, token):
        status, answer = service.call('POST', '/api/apple/connections',
                                      {'email': USER, 'password': PASSWORD, 'serverUrl': proxy.url}, token)
        self.assertEqual(status, 201, answer)
        return answer['accountId']

    def setup_account(self, name, *resources, sync_interval=3600, short_deadline=False):
        server = self.server()
        dav = Dav(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        for path, ics in resources:
            dav.put(work + path, ics)
        proxy = self.proxy(server)
        if short_deadline:
            service = ShortDeadlineService(self.root, sync_interval)
            self.addCleanup(service.stop)
        else:
            service = self.service(sync_interval=sync_interval)
        token = service.sign_up(name)
        account = self.connect_through(proxy, service, token)
        calendar = next(c['id'] for c in service.feed(token)['calendars'] if c['accountId'] == account)
        base = {'accountId': account, 'calendarId': calendar, 'timeZone': 'Europe/Berlin', 'allDay': False}
        return dav, work, proxy, service, token, base

    def test_a_split_killed_between_its_writes_is_finished_at_restart_without_a_hole(self):
        series = vcalendar(vevent('weekly@test', 'Standup', '20260928T093000', '20260928T100000',
                                  'RRULE:FREQ=WEEKLY;COUNT=10\r\n'))
        dav, work, proxy, service, token, base = self.setup_account('split', ('series.ics', series))
        weeks = server_occurrences(dav, work)
        self.assertEqual(len(weeks), 10)
        fifth = sorted(events_titled(service.feed(token), 'Standup'), key=lambda e: e['start']['dateTime'])[4]
        self.assertEqual(fifth['start']['dateTime'][:10], '2026-10-26')

        # The first write of "this and following" goes through; the second is
        # held until the service is killed while it waits for the answer.
        proxy.hold_puts_after(1)
        answered = []
        change = threading.Thread(target=lambda: answered.append(service.change(token, dict(
            base, action='update', eventId=fifth['googleEventId'], etag=fifth['etag'], title='Standup (later)',
            recurrenceScope='following', start='2026-10-26T08:30:00.000Z', end='2026-10-26T09:00:00.000Z'))),
            daemon=True)
        change.start()
        self.wait_for('the second write of the split', lambda: proxy.held >= 1, service=service)
        service.process.kill()
        service.process.wait(10)
        proxy.release()
        change.join(10)
        # Killed in between: every week is still on the server (some twice), none is missing.
        between = server_occurrences(dav, work)
        self.assertEqual({at for _, at in between}, {at for _, at in weeks}, between)

        again = self.service(sync_interval=1, data_dir=service.dir)
        expected = sorted([('Standup', at) for _, at in weeks[:4]] + [('Standup (later)', at) for _, at in weeks[4:]])
        self.wait_for('the split to be finished on the server', lambda: server_occurrences(dav, work) == expected,
                      service=again)
        feed = self.wait_for('the feed to show the split',
                             lambda: (lambda f: f if len(events_titled(f, 'Standup (later)')) >= 2 else None)(
                                 again.feed(token)), service=again)
        self.assertEqual(len(events_titled(feed, 'Standup')), 4)
        self.assertEqual(feed['errors'], [])

    def test_a_split_that_meets_a_change_there_and_then_an_outage_is_undone_once_the_server_is_back(self):
        series = vcalendar(vevent('weekly@test', 'Standup', '20260928T093000', '20260928T100000',
                                  'RRULE:FREQ=WEEKLY;COUNT=10\r\n'))
        dav, work, proxy, service, token, base = self.setup_account('undo', ('series.ics', series), sync_interval=1)
        weeks = server_occurrences(dav, work)
        shown = sorted(e['start']['dateTime'] for e in events_titled(service.feed(token), 'Standup'))
        fifth = sorted(events_titled(service.feed(token), 'Standup'), key=lambda e: e['start']['dateTime'])[4]
        # The new series is written; cutting the old one meets a change made
        # there (412); the server is gone before the new series can be removed.
        proxy.quirks.add('change-before-write')
        proxy.down_after_puts(2)
        status, answer = service.change(token, dict(
            base, action='update', eventId=fifth['googleEventId'], etag=fifth['etag'], title='Standup (later)',
            recurrenceScope='following', start='2026-10-26T08:30:00.000Z', end='2026-10-26T09:00:00.000Z'))
        self.assertEqual(status, 409, answer)
        during = server_occurrences(dav, work)
        self.assertEqual({at for _, at in during}, {at for _, at in weeks})
        self.assertEqual(len(during), 16, during)

        proxy.clear('down')
        expected = sorted(('Standup (changed there)', at) for _, at in weeks)
        self.wait_for('the new series to be removed again', lambda: server_occurrences(dav, work) == expected,
                      service=service)
        feed = self.wait_for('the feed to show the server’s series', lambda: (lambda f: f if not f['errors'] and
                             not events_titled(f, 'Standup (later)') else None)(service.feed(token)), service=service)
        self.assertEqual(sorted(e['start']['dateTime'] for e in events_titled(feed, 'Standup (changed there)')), shown)

    def test_a_create_whose_answer_is_lost_is_stored_once_and_answers_one_event_id(self):
        for fault in ('drop-answer-after-put', '503-after-put'):
            with self.subTest(fault=fault):
                dav, work, proxy, service, token, base = self.setup_account('create-' + fault[:4])
                body = dict(base, action='create', eventId='', title='Lost answer', requestId='req-' + fault,
                            start='2026-10-14T10:00:00.000Z', end='2026-10-14T11:00:00.000Z')
                proxy.fault(fault, 1)
                first = service.change(token, body)
                # The server took it: the service says so.
                self.assertEqual(first[0], 200, first)
                stored = [r for r in proxy.requests if r[0] == 'PUT' and r[4] in (200, 201, 204)]
                self.assertEqual(len(stored), 1, proxy.requests)
                # The client retries anyway (its own answer may have been lost): the same event.
                again = service.change(token, body)
                self.assertEqual(again, first)
                titled = [p for p, ics in resources(dav, work).items() if 'SUMMARY:Lost answer' in ics]
                self.assertEqual(len(titled), 1, titled)
                shown = events_titled(service.feed(token), 'Lost answer')
                self.assertEqual([e['googleEventId'] for e in shown], [first[1]['eventId']])

    def test_a_create_answered_after_the_write_deadline_is_stored_once_and_found_by_its_retry(self):
        dav, work, proxy, service, token, base = self.setup_account('late', short_deadline=True)
        body = dict(base, action='create', eventId='', title='Late answer', requestId='req-late',
                    start='2026-10-14T10:00:00.000Z', end='2026-10-14T11:00:00.000Z')
        # The server stores the event at once and answers three seconds
        # later; the window's request may last a second.
        proxy.answer_delay = 3
        proxy.fault('late-answer-after-put', 1)
        self.assertEqual(service.change(token, body), (503, {'error': STILL_SENDING}))
        # Retried while the first write still waits for its answer: that
        # write holds the account, so this one is refused, not sent.
        self.assertEqual(service.change(token, body), (503, {'error': BUSY}))
        self.wait_for('the late answer', lambda: events_titled(service.feed(token), 'Late answer'), service=service)
        status, found = service.change(token, body)
        self.assertEqual(status, 200, found)
        self.assertEqual(service.change(token, body), (200, found))
        puts = [r for r in proxy.requests if r[0] == 'PUT']
        self.assertEqual(len(puts), 1, proxy.requests)
        titled = [p for p, ics in resources(dav, work).items() if 'SUMMARY:Late answer' in ics]
        self.assertEqual(len(titled), 1, titled)
        feed = service.feed(token)
        self.assertEqual([e['googleEventId'] for e in events_titled(feed, 'Late answer')], [found['eventId']])
        self.assertEqual(feed['errors'], [])

    def test_an_update_whose_answer_is_lost_is_a_success_not_a_conflict(self):
        single = vcalendar(vevent('x@test', 'Planning', '20261014T090000', '20261014T100000'))
        for fault in ('drop-answer-after-put', '503-after-put'):
            with self.subTest(fault=fault):
                dav, work, proxy, service, token, base = self.setup_account('update-' + fault[:4], ('x.ics', single))
                shown = events_titled(service.feed(token), 'Planning')[0]
                proxy.fault(fault, 1)
                status, answer = service.change(token, dict(
                    base, action='update', eventId=shown['googleEventId'], etag=shown['etag'],
                    title='Planning (moved)', start='2026-10-14T12:00:00.000Z', end='2026-10-14T13:00:00.000Z'))
                self.assertEqual(status, 200, answer)
                path, ics = dav.find(work, 'Planning (moved)')
                self.assertEqual(urllib.parse.unquote(path), work + 'x.ics')
                self.assertIn('DTSTART;TZID=Europe/Berlin:20261014T140000', ics)
                feed = service.feed(token)
                self.assertEqual(len(events_titled(feed, 'Planning (moved)')), 1)
                self.assertEqual(events_titled(feed, 'Planning'), [])
                # The next change starts from the etag that answer gave.
                status, answer = service.change(token, dict(
                    base, action='update', eventId=answer['eventId'], etag=answer['etag'], title='Planning (final)',
                    start='2026-10-14T12:00:00.000Z', end='2026-10-14T13:00:00.000Z'))
                self.assertEqual(status, 200, answer)
                self.assertIsNotNone(dav.find(work, 'Planning (final)'))

    def test_changes_made_while_the_server_is_down_wait_and_are_sent_when_it_answers(self):
        # Down as a server that answers nothing, and as one that is off.
        outages = {'no answer': (lambda p: p.fault('down'), lambda p: p.clear('down')),
                   'connection refused': (lambda p: p.refuse(), lambda p: p.listen_again())}
        for how, (go_down, come_back) in outages.items():
            with self.subTest(how=how):
                self.changes_while_down(how, go_down, come_back)

    def changes_while_down(self, how, go_down, come_back):
        kept = vcalendar(vevent('k@test', 'To move', '20261014T090000', '20261014T100000'))
        gone = vcalendar(vevent('g@test', 'To delete', '20261015T090000', '20261015T100000'))
        dav, work, proxy, service, token, base = self.setup_account('down-' + how.split()[0], ('k.ics', kept),
                                                                    ('g.ics', gone), sync_interval=1)
        feed = service.feed(token)
        to_move, to_delete = events_titled(feed, 'To move')[0], events_titled(feed, 'To delete')[0]
        server = proxy.url.split('://', 1)[1]
        go_down(proxy)

        status, made = service.change(token, dict(base, action='create', eventId='', title='Made offline',
                                                  requestId='req-offline', start='2026-10-16T10:00:00.000Z',
                                                  end='2026-10-16T11:00:00.000Z'))
        self.assertEqual(status, 200, made)
        self.assertEqual(service.feed(token)['errors'],
                         [f'{server} can’t be reached; 1 change will be sent when it can.'])
        status, moved = service.change(token, dict(base, action='update', eventId=to_move['googleEventId'],
                                                   etag=to_move['etag'], title='Moved offline',
                                                   start='2026-10-14T12:00:00.000Z', end='2026-10-14T13:00:00.000Z'))
        self.assertEqual(status, 200, moved)
        status, deleted = service.change(token, dict(base, action='delete', eventId=to_delete['googleEventId'],
                                                     etag=to_delete['etag'], title='To delete',
                                                     start='2026-10-15T07:00:00.000Z', end='2026-10-15T08:00:00.000Z'))
        self.assertEqual(status, 200, deleted)
        # Then the same event again, behind its waiting change.
        status, again = service.change(token, dict(base, action='update', eventId=made['eventId'], etag=made['etag'],
                                                   title='Made offline again', start='2026-10-16T10:00:00.000Z',
                                                   end='2026-10-16T11:00:00.000Z'))
        self.assertEqual(status, 200, again)

        # A sync runs meanwhile (every second), and fails: the sentence stays the same.
        time.sleep(1.5)
        feed = service.feed(token)
        self.assertEqual(feed['errors'], [f'{server} can’t be reached; 4 changes will be sent when it can.'])
        titles = sorted(e['title'] for e in feed['events'])
        self.assertEqual(titles, ['Made offline again', 'Moved offline'])
        self.assertEqual(set(resources(dav, work)), {work + 'k.ics', work + 'g.ics'})

        come_back(proxy)
        self.wait_for('the waiting changes on the server', lambda: not service.feed(token)['errors'], service=service)
        on_server = {path: ics for path, ics in resources(dav, work).items()}
        self.assertNotIn(work + 'g.ics', on_server)
        self.assertIn('SUMMARY:Moved offline', on_server[work + 'k.ics'])
        made_there = [p for p, ics in on_server.items() if 'SUMMARY:Made offline' in ics]
        self.assertEqual(len(made_there), 1, on_server)
        self.assertIn('SUMMARY:Made offline again', on_server[made_there[0]])
        self.assertEqual(len(on_server), 2)
        feed = service.feed(token)
        self.assertEqual(sorted(e['title'] for e in feed['events']), ['Made offline again', 'Moved offline'])

    def test_a_waiting_change_that_meets_a_change_there_keeps_both_and_says_so(self):
        single = vcalendar(vevent('c@test', 'Review', '20261014T090000', '20261014T100000'))
        dav, work, proxy, service, token, base = self.setup_account('both', ('c.ics', single), sync_interval=1)
        shown = events_titled(service.feed(token), 'Review')[0]
        proxy.fault('down')
        status, answer = service.change(token, dict(base, action='update', eventId=shown['googleEventId'],
                                                    etag=shown['etag'], title='Review (here)',
                                                    start='2026-10-14T07:00:00.000Z', end='2026-10-14T08:00:00.000Z'))
        self.assertEqual(status, 200, answer)
        dav.put(work + 'c.ics', vcalendar(vevent('c@test', 'Review (there)', '20261014T150000', '20261014T160000')))
        proxy.clear('down')

        def both():
            feed = service.feed(token)
            titles = sorted(e['title'] for e in feed['events'])
            return feed if titles == ['Review (here)', 'Review (there)'] else None
        feed = self.wait_for('both versions in the feed', both, service=service)
        self.assertEqual(feed['errors'], ['“Review (here)” was changed on ' + proxy.url.split('://', 1)[1] +
                                          ' while your change waited, so both versions are kept.'])
        on_server = sorted(re.search(r'SUMMARY:(.*?)\r?\n', ics).group(1) for ics in resources(dav, work).values())
        self.assertEqual(on_server, ['Review (here)', 'Review (there)'])


def main():
    caldav_test.main()


if __name__ == '__main__':
    main()
