#!/usr/bin/env python3
"""Generated test of Google accounts' sync against a small model, through the
local stand-in for Google's servers (google_standin.py; Google can't be
reached from a test).

A fixed seed makes Google events of every shape the mirror has to read: all-day
and timed, single and repeating, in zones with and without DST (half-hour and
45-minute offsets among them) or with no zone at all, EXDATE lines in each form
Google writes, and occurrences cancelled or moved on Google, some before the
account is connected (the full listing) and some after (incremental passes
with sync tokens). The real service mirrors them; the feed must show exactly
the occurrences an independent model computes: python-dateutil expands the
rules, zoneinfo turns wall times into instants. The other way, events made
here (and occurrences deleted here) must mean on Google, read from the JSON
the stand-in was sent, what the model says they mean.

    google_standin_model_test.py --service build/plumdial-service [--seed N] [--events N]
"""
import argparse
import datetime as dt
import json
import pathlib
import random
import sys
import time
import unittest
from zoneinfo import ZoneInfo

from dateutil.rrule import rrulestr

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import google_standin_test as base  # noqa: E402
from google_standin import GoogleStandIn  # noqa: E402

ARGS = None
ZONES = ['Europe/Berlin', 'America/New_York', 'Asia/Kolkata', 'Australia/Lord_Howe', 'Pacific/Chatham',
         'America/Sao_Paulo', 'UTC', None]
UTC = dt.timezone.utc


def offset_text(moment):
    """RFC 3339 as Google writes it: the zone's offset at that instant."""
    return moment.isoformat(timespec='seconds').replace('+00:00', 'Z') if moment.utcoffset() == dt.timedelta(0) \
        else moment.isoformat(timespec='seconds')


class Generated:
    """One Google event and what the feed must show for it."""

    def __init__(self, rng, n):
        self.title = f'Gen {n:03d}'
        self.zone = rng.choice(ZONES)
        self.all_day = rng.random() < 0.3
        self.repeating = rng.random() < 0.6
        self.master = {'summary': self.title}
        self.exceptions = []  # (item, True when put after the account is connected)
        day = dt.date(2026, 10, rng.randint(5, 12) if self.repeating else rng.randint(3, 28))
        if self.all_day:
            length = dt.timedelta(days=rng.randint(1, 3))
            self.start, self.end = day, day + length
            self.master['start'], self.master['end'] = {'date': str(day)}, {'date': str(day + length)}
        else:
            zone = ZoneInfo(self.zone or 'UTC')
            # Series keep clear of the night hours a DST change moves; single
            # events may fall anywhere, their offset says which instant.
            hour = rng.choice([0, 4, 5, 6, 7, 8, 9, 12, 14, 17, 20, 22, 23]) if self.repeating else rng.randint(0, 23)
            wall = dt.datetime.combine(day, dt.time(hour, rng.choice([0, 15, 30, 45])))
            fold = rng.randint(0, 1) if not self.repeating else 0
            self.start = wall.replace(tzinfo=zone, fold=fold)
            self.length = dt.timedelta(minutes=rng.choice([15, 30, 60, 90, 180]))
            self.wall_start = wall
            end = (self.start.astimezone(UTC) + self.length).astimezone(zone)
            point = (lambda m: {'dateTime': offset_text(m), 'timeZone': self.zone}) if self.zone else \
                (lambda m: {'dateTime': offset_text(m.astimezone(UTC))})
            self.point = point
            self.master['start'], self.master['end'] = point(self.start), point(end)
        self.rule = None
        if self.repeating:
            if self.zone is None and not self.all_day:
                self.zone = 'UTC'  # Google keeps a zone with every series
                self.master['start']['timeZone'] = self.master['end']['timeZone'] = 'UTC'
            self.rule = rng.choice(['FREQ=DAILY;COUNT=%d' % rng.randint(2, 6), 'FREQ=WEEKLY;COUNT=%d' % rng.randint(2,
                                                                                                                    3),
                                    'FREQ=DAILY;INTERVAL=2;COUNT=%d' % rng.randint(2, 4)])
            self.master['recurrence'] = ['RRULE:' + self.rule]
            occurrences = self.walls()
            later = occurrences[1:]
            rng.shuffle(later)
            excluded = later[:rng.randint(0, min(2, len(later)))]
            if excluded:
                self.master['recurrence'].append(self.exdate_line(rng, excluded))
            rest = [o for o in later if o not in excluded]
            for original in rest[:rng.randint(0, min(2, len(rest)))]:
                self.exceptions.append((self.exception(rng, original), rng.random() < 0.5))

    def walls(self):
        """The wall times (or dates) of the rule's occurrences."""
        first = dt.datetime.combine(self.start, dt.time()) if self.all_day else self.wall_start
        found = list(rrulestr('RRULE:' + self.rule, dtstart=first))
        return [o.date() for o in found] if self.all_day else found

    def instant(self, wall):
        return wall.replace(tzinfo=ZoneInfo(self.zone)).astimezone(UTC)

    def exdate_line(self, rng, walls):
        if self.all_day:
            return 'EXDATE;VALUE=DATE:' + ','.join(w.strftime('%Y%m%d') for w in walls)
        if rng.random() < 0.5:
            return f'EXDATE;TZID={self.zone}:' + ','.join(w.strftime('%Y%m%dT%H%M%S') for w in walls)
        return 'EXDATE:' + ','.join(self.instant(w).strftime('%Y%m%dT%H%M%SZ') for w in walls)

    def original_start(self, rng, wall):
        if self.all_day:
            return {'date': str(wall)}
        moment = self.instant(wall)
        if rng.random() < 0.5:
            return {'dateTime': offset_text(moment)}
        return {'dateTime': offset_text(moment.astimezone(ZoneInfo(self.zone))), 'timeZone': self.zone}

    def exception(self, rng, wall):
        item = {'recurringEventId': None, 'originalStartTime': self.original_start(rng, wall), '_wall': wall}
        if rng.random() < 0.5:
            item['status'] = 'cancelled'
        elif self.all_day:
            day = wall + dt.timedelta(days=rng.randint(1, 2))
            item.update(summary=self.title, start={'date': str(day)}, end={'date': str(day + (self.end - self.start))})
        else:
            moved = self.instant(wall) + dt.timedelta(minutes=rng.choice([-90, 45, 120, 300]))
            item.update(summary=self.title, start=self.point(moved.astimezone(ZoneInfo(self.zone))),
                        end=self.point((moved + self.length).astimezone(ZoneInfo(self.zone))))
        return item

    def expected(self, connected_exceptions):
        """(title, start, end) of every occurrence, with the exceptions Google has now."""
        def shown(start, end):
            if self.all_day:
                return (self.title, str(start), str(end))
            return (self.title, start.astimezone(UTC).isoformat(), end.astimezone(UTC).isoformat())
        if not self.repeating:
            end = self.end if self.all_day else self.start.astimezone(UTC) + self.length
            return [shown(self.start, end)]
        excluded = set()
        for line in self.master['recurrence'][1:]:
            for value in line.split(':', 1)[1].split(','):
                if self.all_day:
                    excluded.add(dt.datetime.strptime(value, '%Y%m%d').date())
                elif value.endswith('Z'):
                    moment = dt.datetime.strptime(value, '%Y%m%dT%H%M%SZ').replace(tzinfo=UTC)
                    excluded.add(moment.astimezone(ZoneInfo(self.zone)).replace(tzinfo=None))
                else:
                    excluded.add(dt.datetime.strptime(value, '%Y%m%dT%H%M%S'))
        changed = {}
        for item, late in self.exceptions:
            if late and not connected_exceptions:
                continue
            changed[item['_wall']] = item
        out = []
        for wall in self.walls():
            if wall in excluded:
                continue
            item = changed.get(wall)
            if item and item.get('status') == 'cancelled':
                continue
            if item:
                if self.all_day:
                    out.append((self.title, item['start']['date'], item['end']['date']))
                else:
                    start = dt.datetime.fromisoformat(item['start']['dateTime'].replace('Z', '+00:00'))
                    out.append(shown(start, start + self.length))
                continue
            if self.all_day:
                out.append(shown(wall, wall + (self.end - self.start)))
            else:
                out.append(shown(self.instant(wall), self.instant(wall) + self.length))
        return out


def feed_view(feed):
    out = []
    for e in feed['events']:
        if not e['title'].startswith('Gen '):
            continue
        if 'date' in e['start']:
            out.append((e['title'], e['start']['date'], e['end']['date']))
        else:
            out.append((e['title'], dt.datetime.fromisoformat(e['start']['dateTime'].replace('Z', '+00:00'))
                        .astimezone(UTC).isoformat(),
                        dt.datetime.fromisoformat(e['end']['dateTime'].replace('Z',
                                                                               '+00:00')).astimezone(UTC).isoformat()))
    return sorted(out)


class GeneratedGoogleEvents(base.StandInCase):
    def test_generated_events_match_the_model(self):
        rng = random.Random(ARGS.seed)
        google = GoogleStandIn(base.CLIENT_ID, base.CLIENT_SECRET, base.EMAIL, page_size=7)
        self.addCleanup(google.stop)
        calendars = [base.EMAIL, 'second@group.calendar.google.com']
        google.add_calendar(calendars[0], base.EMAIL, '#9fe1e7')
        google.add_calendar(calendars[1], 'Second', '#f691b2')
        events = [Generated(rng, n) for n in range(ARGS.events)]
        late_masters = []
        for event in events:
            calendar = rng.choice(calendars)
            if rng.random() < 0.3:
                late_masters.append((calendar, event))
                continue
            event.calendar = calendar
            event.id = google.put_event(calendar, event.master)['id']
            for item, late in event.exceptions:
                if not late:
                    self.put_exception(google, event, item)

        service = self.service(google, sync_interval=1)
        token = service.sign_up('generated')
        self.connected(google, service, token)
        feed = service.feed(token)
        self.assertLessEqual(feed['range']['from'], '2026-10-01')
        self.assertGreaterEqual(feed['range']['to'], '2026-11-03')
        early = [e for e in events if not any(e is m for _, m in late_masters)]
        self.compare(service, token, early, connected_exceptions=False)

        # After connecting: new events, and occurrences changed on Google.
        for calendar, event in late_masters:
            event.calendar = calendar
            event.id = google.put_event(calendar, event.master)['id']
        for event in events:
            for item, late in event.exceptions:
                if late or any(event is m for _, m in late_masters):
                    self.put_exception(google, event, item)
        self.compare(service, token, events, connected_exceptions=True)
        self.assertTrue(google.requests('GET', r'/events\?.*syncToken='), 'incremental passes ran')

    def put_exception(self, google, event, item):
        body = {k: v for k, v in item.items() if not k.startswith('_')}
        body['recurringEventId'] = event.id
        original = item['_wall']
        stamp = original.strftime('%Y%m%d') if event.all_day else event.instant(original).strftime('%Y%m%dT%H%M%SZ')
        body['id'] = f'{event.id}_{stamp}'
        google.put_event(event.calendar, body)

    def compare(self, service, token, events, connected_exceptions):
        expected = sorted(o for e in events for o in e.expected(connected_exceptions))
        end = time.monotonic() + 40
        while True:
            shown = feed_view(service.feed(token))
            if shown == expected:
                return
            if time.monotonic() > end:
                missing = sorted(set(expected) - set(shown))
                extra = sorted(set(shown) - set(expected))
                titles = {t for t, *_ in missing + extra}
                detail = {e.title: {'master': e.master, 'exceptions': [
                    {k: v for k, v in i.items() if k != '_wall'} for i, _ in e.exceptions]}
                    for e in events if e.title in titles}
                self.fail(f'seed {ARGS.seed}: the feed differs from the model\nmissing: {missing}\nextra: {extra}\n'
                          + json.dumps(detail, indent=1, default=str))
            time.sleep(0.5)


def google_occurrences(title, master, exceptions):
    """What Google's copy of an event means, read straight from its JSON: the
    rule expanded by dateutil in the event's zone, EXDATEs in any of their
    forms and the cancelled or moved occurrences applied."""
    def moment(point):
        return dt.datetime.fromisoformat(point['dateTime'].replace('Z', '+00:00')).astimezone(UTC)

    def shown(start, end):
        if isinstance(start, dt.date) and not isinstance(start, dt.datetime):
            return (title, str(start), str(end))
        return (title, start.isoformat(), end.isoformat())
    all_day = 'date' in master['start']
    if all_day:
        first = dt.date.fromisoformat(master['start']['date'])
        length = dt.date.fromisoformat(master['end']['date']) - first
    else:
        zone = ZoneInfo(master['start'].get('timeZone') or 'UTC')
        first = moment(master['start'])
        length = moment(master['end']) - first
    rules = [line for line in master.get('recurrence', []) if line.startswith('RRULE:')]
    if not rules:
        return [shown(first, first + length)]
    wall_first = dt.datetime.combine(first, dt.time()) if all_day else first.astimezone(zone).replace(tzinfo=None)
    walls = list(rrulestr(rules[0], dtstart=wall_first))
    excluded = set()
    for line in master['recurrence']:
        if not line.startswith('EXDATE'):
            continue
        params, values = line.split(':', 1)
        for value in values.split(','):
            if len(value) == 8:
                excluded.add(dt.datetime.strptime(value, '%Y%m%d'))
            elif value.endswith('Z'):
                at = dt.datetime.strptime(value, '%Y%m%dT%H%M%SZ').replace(tzinfo=UTC)
                excluded.add(at.astimezone(zone).replace(tzinfo=None))
            else:
                tzid = dict(p.split('=', 1) for p in params.split(';')[1:]).get('TZID')
                wall = dt.datetime.strptime(value, '%Y%m%dT%H%M%S')
                excluded.add(wall.replace(tzinfo=ZoneInfo(tzid)).astimezone(zone).replace(tzinfo=None)
                             if tzid else wall)
    changed = {}
    for item in exceptions:
        original = item['originalStartTime']
        key = dt.datetime.strptime(original['date'], '%Y-%m-%d') if 'date' in original else \
            moment(original).astimezone(zone).replace(tzinfo=None)
        changed[key] = item
    out = []
    for wall in walls:
        if wall in excluded:
            continue
        item = changed.get(wall)
        if item and item.get('status') == 'cancelled':
            continue
        if item:
            if all_day:
                out.append((title, item['start']['date'], item['end']['date']))
            else:
                out.append(shown(moment(item['start']), moment(item['end'])))
        elif all_day:
            out.append(shown(wall.date(), wall.date() + length))
        else:
            start = wall.replace(tzinfo=zone).astimezone(UTC)
            out.append(shown(start, start + length))
    return out


class GeneratedChangesHere(base.StandInCase):
    def test_generated_events_made_here_reach_google_as_the_model_says(self):
        rng = random.Random(ARGS.seed + 1)
        google = GoogleStandIn(base.CLIENT_ID, base.CLIENT_SECRET, base.EMAIL, page_size=50)
        self.addCleanup(google.stop)
        google.add_calendar(base.EMAIL, base.EMAIL, '#9fe1e7')
        service = self.service(google)
        token = service.sign_up('generated-here')
        account = self.connected(google, service, token)
        calendar = self.first_calendar(service, token, account)
        expected = {}
        for n in range(ARGS.events // 2):
            title = f'Here {n:03d}'
            zone_name = rng.choice([z for z in ZONES if z])
            zone = ZoneInfo(zone_name)
            repeating = rng.random() < 0.5
            all_day = rng.random() < 0.3
            day = dt.date(2026, 10, rng.randint(5, 12) if repeating else rng.randint(3, 28))
            body = {'action': 'create', 'accountId': account, 'calendarId': calendar, 'eventId': '', 'title': title,
                    'timeZone': zone_name, 'requestId': f'gen-{ARGS.seed}-{n}'}
            if all_day:
                end_day = day + dt.timedelta(days=rng.randint(1, 3))
                body.update(allDay=True, start=str(day), end=str(end_day))
                first, length = dt.datetime.combine(day, dt.time()), end_day - day
            else:
                # A single event may start in the hour the clocks repeat; its instant says which.
                hour = rng.choice([0, 4, 7, 9, 12, 17, 22, 23]) if repeating else rng.randint(0, 23)
                first = dt.datetime.combine(day, dt.time(hour, rng.choice([0, 15, 30, 45])))
                start = first.replace(tzinfo=zone, fold=0 if repeating else rng.randint(0, 1)).astimezone(UTC)
                length = dt.timedelta(minutes=rng.choice([15, 45, 60, 120]))
                body.update(allDay=False, start=start.strftime('%Y-%m-%dT%H:%M:%S.000Z'),
                            end=(start + length).strftime('%Y-%m-%dT%H:%M:%S.000Z'))
            rule = None
            if repeating:
                rule = rng.choice(['FREQ=DAILY;COUNT=%d' % rng.randint(2, 6), 'FREQ=WEEKLY;COUNT=%d' % rng.randint(2,
                                                                                                                   3)])
                body['recurrenceRules'] = ['RRULE:' + rule]
            status, answer = service.change(token, body)
            self.assertEqual(status, 200, (body, answer))
            if rule:
                walls = list(rrulestr('RRULE:' + rule, dtstart=first))
            else:
                walls = [first]
            occurrences = []
            for i, wall in enumerate(walls):
                if all_day:
                    occurrences.append((title, str(wall.date()), str(wall.date() + length)))
                else:
                    at = dt.datetime.fromisoformat(body['start'].replace('Z', '+00:00')) if i == 0 else \
                        wall.replace(tzinfo=zone).astimezone(UTC)
                    occurrences.append((title, at.isoformat(), (at + length).isoformat()))
            if rule and len(occurrences) > 1 and rng.random() < 0.5:
                # One later occurrence deleted here.
                k = rng.randint(1, len(occurrences) - 1)
                shown = sorted(titled_view(service.feed(token), title))
                target = next(e for e in service.feed(token)['events'] if e['title'] == title
                              and view_of(e) == sorted(occurrences)[k])
                status, answer = service.change(token, {
                    'action': 'delete', 'accountId': account, 'calendarId': calendar,
                    'eventId': target['googleEventId'], 'etag': target['etag'], 'recurrenceScope': 'instance',
                    'title': title, 'timeZone': zone_name, 'allDay': all_day,
                    'start': target['start'].get('date') or target['start']['dateTime'],
                    'end': target['end'].get('date') or target['end']['dateTime']})
                self.assertEqual(status, 200, answer)
                self.assertEqual(shown, sorted(occurrences))
                occurrences.remove(sorted(occurrences)[k])
            expected[title] = sorted(occurrences)

        feed = service.feed(token)
        for title, occurrences in expected.items():
            with google.lock:
                items = [google.public(e) for e in google.calendars[base.EMAIL]['events'].values()]
            master = next(e for e in items if e.get('summary') == title and not e.get('recurringEventId')
                          and e['status'] != 'cancelled')
            exceptions = [e for e in items if e.get('recurringEventId') == master['id']]
            self.assertEqual(sorted(google_occurrences(title, master, exceptions)), occurrences,
                             f'seed {ARGS.seed}: Google’s copy of {title}: ' + json.dumps(master))
            self.assertEqual(sorted(titled_view(feed, title)), occurrences, f'seed {ARGS.seed}: the feed’s {title}')


def view_of(e):
    if 'date' in e['start']:
        return (e['title'], e['start']['date'], e['end']['date'])
    return (e['title'],
            dt.datetime.fromisoformat(e['start']['dateTime'].replace('Z', '+00:00')).astimezone(UTC).isoformat(),
            dt.datetime.fromisoformat(e['end']['dateTime'].replace('Z', '+00:00')).astimezone(UTC).isoformat())


def titled_view(feed, title):
    return [view_of(e) for e in feed['events'] if e['title'] == title]


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    parser.add_argument('--seed', type=int, default=2026)
    parser.add_argument('--events', type=int, default=120)
    ARGS, rest = parser.parse_known_args()
    base.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
