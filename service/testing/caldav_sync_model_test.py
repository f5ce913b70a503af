#!/usr/bin/env python3
"""Generated test of two-way CalDAV sync against a small model.

Random interleavings of changes on the server (plain CalDAV PUT and DELETE
straight to Radicale: single events, series with overridden or cancelled
occurrences, resources named unlike their UIDs, resources renamed) and in
Plumdial (create, update, delete through POST /api/google/events/change),
with syncs and restarts of the service in between. The model holds what each side should hold: the
server's copy, and the mirror's (the server's as of the last sync, plus our
own writes that went through). A change of ours to an event the server
changed since the sync must answer 409 and leave the server as it was; the
sync that follows makes the mirror the server's again.

Checked after every step: the feed shows each occurrence of the model's
mirror exactly once. After every sync and at the end of each case: the
server, read back with PROPFIND and GET and expanded here, holds each UID in
exactly one resource and exactly the model's occurrences.

Variants: Radicale as it is; Radicale behind the quirk proxy (no etag
after a PUT, listings without some etags, empty 404 propstats, new
resources renamed by the server, REPORTs refused without a VEVENT filter);
Xandikos, when it is installed, whose changes since a sync token leave
out a resource made and deleted since; and outages: Radicale behind the
fault proxy, which goes down and comes back at random, with changes on both
sides while it is down and the service killed (SIGKILL) at random. A change
made here while the server is down is accepted, shown at once, counted in
the feed's errors, and on the server once it is back and the account synced;
the changes there meanwhile reach the mirror too. (Both sides change
different events during an outage: a change that meets another one there
is kept twice, which caldav_faults_test.py shows.)

    caldav_sync_model_test.py --service build/plumdial-service [--seed S] [--cases N]
                         [--variant plain|quirky|xandikos|outages]
"""
import argparse
import collections
import dataclasses
import datetime
import pathlib
import random
import re
import shutil
import sys
import tempfile
import urllib.parse
import zoneinfo

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import caldav_test  # noqa: E402
from caldav_test import PASSWORD, USER, Dav, Radicale, Service, Xandikos  # noqa: E402
from caldav_fault_proxy import FaultProxy  # noqa: E402
from caldav_quirk_proxy import QuirkProxy  # noqa: E402

BERLIN = zoneinfo.ZoneInfo('Europe/Berlin')
UTC = datetime.timezone.utc
FIRST_DAY = datetime.date(2026, 10, 5)  # a Monday; every occurrence stays in the feed's window for 2026-10-14
QUIRKS = ('put-without-etag', 'listing-without-etag', 'empty-404-propstat', 'names-unlike-uids',
          'report-needs-vevent-filter')
SERIES_COUNT = 3


@dataclasses.dataclass(frozen=True)
class Event:
    """One event as both sides should show it; a series repeats weekly SERIES_COUNT times."""
    title: str
    day: int           # days after FIRST_DAY
    minute: int        # start, minutes after midnight, Berlin wall time
    length: int        # minutes
    series: bool = False
    overrides: tuple = ()   # sorted (index, title, shift in minutes)
    cancelled: tuple = ()   # sorted indexes

    def start(self, index=0):
        wall = datetime.datetime.combine(FIRST_DAY + datetime.timedelta(days=self.day + 7 * index),
                                         datetime.time()) + datetime.timedelta(minutes=self.minute)
        return wall.replace(tzinfo=BERLIN)

    def occurrences(self):
        """(title, UTC start) of every occurrence shown."""
        out = []
        for i in range(SERIES_COUNT if self.series else 1):
            if i in self.cancelled:
                continue
            title, shift = self.title, 0
            for index, t, s in self.overrides:
                if index == i:
                    title, shift = t, s
            out.append((title, (self.start(i) + datetime.timedelta(minutes=shift)).astimezone(UTC)))
        return out

    def with_override(self, index, title, shift):
        kept = tuple(o for o in self.overrides if o[0] != index)
        return dataclasses.replace(self, overrides=tuple(sorted(kept + ((index, title, shift),))))

    def with_cancelled(self, index):
        return dataclasses.replace(self, overrides=tuple(o for o in self.overrides if o[0] != index),
                                   cancelled=tuple(sorted(set(self.cancelled) | {index})))


def occurrences_of(events):
    return sorted(o for e in events.values() for o in e.occurrences())


# The server's side, written and read by the test itself.

def wall(moment):
    return moment.astimezone(BERLIN).strftime('%Y%m%dT%H%M%S')


def ics_of(uid, event):
    lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//sync model//EN', 'BEGIN:VEVENT', 'UID:' + uid,
             'DTSTAMP:20260101T000000Z', 'DTSTART;TZID=Europe/Berlin:' + wall(event.start()),
             'DTEND;TZID=Europe/Berlin:' + wall(event.start() + datetime.timedelta(minutes=event.length)),
             'SUMMARY:' + event.title]
    if event.series:
        lines.append(f'RRULE:FREQ=WEEKLY;COUNT={SERIES_COUNT}')
        for index in event.cancelled:
            lines.append('EXDATE;TZID=Europe/Berlin:' + wall(event.start(index)))
    lines.append('END:VEVENT')
    for index, title, shift in event.overrides:
        begin = event.start(index) + datetime.timedelta(minutes=shift)
        lines += ['BEGIN:VEVENT', 'UID:' + uid, 'DTSTAMP:20260101T000000Z',
                  'RECURRENCE-ID;TZID=Europe/Berlin:' + wall(event.start(index)),
                  'DTSTART;TZID=Europe/Berlin:' + wall(begin),
                  'DTEND;TZID=Europe/Berlin:' + wall(begin + datetime.timedelta(minutes=event.length)),
                  'SUMMARY:' + title, 'END:VEVENT']
    lines.append('END:VCALENDAR')
    return '\r\n'.join(lines) + '\r\n'


def read_moment(params, value):
    """An iCalendar DATE-TIME with its parameters as an aware datetime (floating read as Berlin)."""
    zone = BERLIN
    found = re.search(r'TZID=([^;:]+)', params)
    if found:
        zone = zoneinfo.ZoneInfo(found.group(1))
    if value.endswith('Z'):
        return datetime.datetime.strptime(value, '%Y%m%dT%H%M%SZ').replace(tzinfo=UTC)
    return datetime.datetime.strptime(value, '%Y%m%dT%H%M%S').replace(tzinfo=zone)


def text_value(value):
    return re.sub(r'\\([,;\\])', r'\1', value).replace('\\n', '\n').replace('\\N', '\n')


def expand(ics):
    """{uid: [(title, UTC start)]} of one resource, expanded independently of the service."""
    unfolded = re.sub(r'\r?\n[ \t]', '', ics)
    masters, overrides = {}, {}
    for block in re.findall(r'BEGIN:VEVENT\r?\n(.*?)END:VEVENT', unfolded, re.S):
        props = {}
        exdates = []
        for line in block.splitlines():
            name_params, _, value = line.partition(':')
            name, _, params = name_params.partition(';')
            if name == 'EXDATE':
                exdates += [read_moment(params, v) for v in value.split(',')]
            else:
                props[name] = (params, value)
        uid = props['UID'][1]
        start = read_moment(*props['DTSTART'])
        title = text_value(props.get('SUMMARY', ('', ''))[1])
        if 'RECURRENCE-ID' in props:
            overrides.setdefault(uid, []).append((read_moment(*props['RECURRENCE-ID']), title, start))
        else:
            masters[uid] = (title, start, props.get('RRULE', ('', ''))[1], exdates)
    out = {}
    for uid in set(masters) | set(overrides):
        shown = []
        moved = {rid.astimezone(UTC): (title, start) for rid, title, start in overrides.get(uid, [])}
        if uid in masters:
            title, start, rule, exdates = masters[uid]
            count = int(re.search(r'COUNT=(\d+)', rule).group(1)) if rule else 1
            assert not rule or re.fullmatch(r'FREQ=WEEKLY;COUNT=\d+', rule), rule
            gone = {e.astimezone(UTC) for e in exdates}
            for i in range(count):
                # Weekly in the series' own zone: the same wall time each week.
                at = (start + datetime.timedelta(days=7 * i)).astimezone(UTC)
                if at in gone:
                    continue
                if at in moved:
                    t, s = moved.pop(at)
                    shown.append((t, s.astimezone(UTC)))
                else:
                    shown.append((title, at))
        shown += [(t, s.astimezone(UTC)) for t, s in moved.values()]
        out[uid] = shown
    return out


def difference(shown, expected):
    more = collections.Counter(shown) - collections.Counter(expected)
    fewer = collections.Counter(expected) - collections.Counter(shown)
    return (f'  shown but not expected: {sorted(more.elements())}\n'
            f'  expected but not shown: {sorted(fewer.elements())}')


def sync_failed_text(email):
    return f'We couldn’t update the calendars of {email} just now, so they show what was saved earlier.'


class Failure(AssertionError):
    pass


class Run:
    def __init__(self, args, variant, root):
        self.args, self.variant, self.rng = args, variant, None
        self.server = Xandikos(root) if variant == 'xandikos' else Radicale(root)
        self.dav = Dav(self.server)
        self.proxy = FaultProxy(self.server.port) if variant == 'outages' else QuirkProxy(self.server.port, QUIRKS)
        self.url = self.proxy.url if variant in ('quirky', 'outages') else self.server.url
        self.down = False
        self.root = root
        self.service = Service(root, sync_interval=3600)
        self.token = self.service.sign_up('model-' + variant)
        self.account = None
        self.steps = 0
        self.kinds = collections.Counter()

    def stop(self):
        self.stop_service()
        self.proxy.stop()
        self.server.stop()

    def stop_service(self):
        self.service.stop()
        if PASSWORD in ''.join(self.service.log):
            raise Failure('the app-specific password reached the log')

    def restart(self):
        """The service stops and starts again on what it stored; nothing it owes either side may be lost."""
        self.stop_service()
        self.service = Service(self.root, sync_interval=3600, data_dir=self.service.dir)
        return 'restart'

    def kill(self):
        """The service is killed without a word and starts again on what it stored."""
        self.service.process.kill()
        self.service.process.wait(10)
        self.service.drain.join(10)
        self.service = Service(self.root, sync_interval=3600, data_dir=self.service.dir)
        return 'kill -9 and restart'

    # Outages: the server can't be reached; our changes wait, theirs go on.

    def outage_start(self):
        self.proxy.fault('down')
        self.down, self.waiting, self.offline_touched = True, 0, set()
        return 'the server goes down'

    def outage_end(self):
        self.proxy.clear('down')
        self.down = False
        # The sync that follows sends what waited first.
        for uid in self.offline_touched:
            if uid in self.mirror:
                self.server_side[uid] = self.mirror[uid]
            else:
                self.server_side.pop(uid, None)
                self.paths.pop(uid, None)
        self.sync()
        # Events made while it was down have their UIDs now.
        known = {u for u in self.server_side if not u.startswith('pending:')}
        for path, ics in self.server_resources().items():
            for uid in expand(ics):
                if uid in known:
                    continue
                # By the series' own title: every occurrence may be changed or cancelled.
                placeholder = next((p for p in self.server_side if p.startswith('pending:') and re.search(
                    r'^SUMMARY:' + re.escape(self.server_side[p].title) + r'\r?$', ics, re.M)), None)
                self.check(placeholder, f'{uid} at {path} is on the server, but nothing made it')
                for side in (self.server_side, self.mirror, self.born):
                    side[uid] = side.pop(placeholder)
                self.paths[uid] = self.synced_paths[uid] = path
        left = [p for p in self.server_side if p.startswith('pending:')]
        self.check(not left, f'made while the server was down, never sent: {left}')
        self.mirror = dict(self.server_side)
        self.offline_touched = set()
        return 'the server is back; the account syncs'

    def untouched_here(self):
        return [u for u in self.in_order(self.server_side) if u not in getattr(self, 'offline_touched', ())]

    def check(self, condition, what):
        if not condition:
            raise Failure(f'[{self.variant} case {self.case} step {self.steps}] {what}\n' + '\n'.join(self.trail[-40:]))

    # Both sides as they are.

    def sync(self):
        status, answer = self.service.call('POST', '/api/apple/connections',
                                           {'email': USER, 'password': PASSWORD, 'serverUrl': self.url},
                                           self.token)
        if self.down:
            self.check(status == 502, f'connecting to a server that is down answered {status} {answer}')
            return 'sync while the server is down: refused'
        self.check(status in (200, 201), f'the sync by connecting again answered {status} {answer}')
        self.account = answer['accountId']
        self.mirror = dict(self.server_side)
        self.synced_paths = dict(self.paths)

    def feed_events(self):
        feed = self.service.feed(self.token)
        if self.down and self.waiting:
            server = self.url.split('://', 1)[1]
            said = (f'{server} can’t be reached; 1 change will be sent when it can.' if self.waiting == 1 else
                    f'{server} can’t be reached; {self.waiting} changes will be sent when it can.')
            self.check(feed['errors'] == [said], f'with {self.waiting} waiting the feed reports {feed["errors"]}')
        elif self.down:
            self.check(feed['errors'] in ([], [sync_failed_text(USER)]),
                       f'the feed reports {feed["errors"]}')
        else:
            self.check(feed['errors'] == [], f'the feed reports {feed["errors"]}')
        return [e for e in feed['events'] if e['accountId'] == self.account and e['calendarId'] == self.calendar_id]

    def check_feed(self):
        shown = sorted((e['title'], datetime.datetime.fromisoformat(e['start']['dateTime']).astimezone(UTC))
                       for e in self.feed_events())
        expected = occurrences_of(self.mirror)
        self.check(shown == expected, 'the feed and the model\'s mirror differ:\n' + difference(shown, expected))

    def server_resources(self):
        return {urllib.parse.unquote(p): ics for p, ics in self.dav.resources(self.calendar).items()}

    def check_server(self):
        seen = {}
        shown = []
        for path, ics in self.server_resources().items():
            for uid, occurrences in expand(ics).items():
                self.check(uid not in seen, f'{uid} is held twice on the server: {seen.get(uid)} and {path}')
                seen[uid] = path
                shown += occurrences
        self.paths = {uid: path for uid, path in seen.items() if uid in self.server_side}
        expected = occurrences_of(self.server_side)
        self.check(sorted(shown) == expected, 'the server and the model differ:\n' + difference(sorted(shown),
                                                                                                expected))

    def find_shown(self, title, start):
        for e in self.feed_events():
            at = datetime.datetime.fromisoformat(e['start']['dateTime']).astimezone(UTC)
            if e['title'] == title and at == start:
                return e
        self.check(False, f'no “{title}” at {start} in the feed')

    # Names.

    def fresh_title(self, uid_hint):
        self.counter += 1
        return f'{uid_hint} v{self.counter}'

    def random_event(self, series):
        return Event(title='', day=self.rng.randrange(0, 12), minute=self.rng.choice(range(8 * 60, 18 * 60, 30)),
                     length=self.rng.choice((30, 60)), series=series)

    # Changes on the server.

    def server_create(self):
        self.counter += 1
        uid = f'm{self.case}-{self.counter}@model'
        event = dataclasses.replace(self.random_event(self.rng.random() < 0.4), title=f'S{self.counter}')
        if event.series and self.rng.random() < 0.5:
            index = self.rng.randrange(SERIES_COUNT)
            event = event.with_override(index, f'S{self.counter} #{index}', self.rng.choice((-60, 0, 60)))
        # Half the names say nothing of the UID.
        name = (uid.replace('@', '-') if self.rng.random() < 0.5 else 'r' + format(self.rng.getrandbits(40), 'x'))
        self.dav.put(self.calendar + name + '.ics', ics_of(uid, event))
        self.server_side[uid] = event
        self.born[uid] = self.counter
        self.paths[uid] = self.calendar + name + '.ics'
        return f'server creates {uid} {event}'

    def server_update(self):
        uid = self.rng.choice(self.untouched_here())
        event = self.server_side[uid]
        title = self.fresh_title('S')
        if event.series and self.rng.random() < 0.6:
            index = self.rng.choice([i for i in range(SERIES_COUNT) if i not in event.cancelled])
            if self.rng.random() < 0.7 or len(event.cancelled) >= SERIES_COUNT - 1:
                event = event.with_override(index, title + f' #{index}', self.rng.choice((-60, 0, 60)))
            else:
                event = event.with_cancelled(index)
        else:
            event = dataclasses.replace(event, title=title, minute=self.rng.choice(range(8 * 60, 18 * 60, 30)))
        self.dav.put(self.paths[uid], ics_of(uid, event))
        self.server_side[uid] = event
        return f'server updates {uid} → {event}'

    def server_delete(self):
        uid = self.rng.choice(self.untouched_here())
        self.dav.delete(self.paths.pop(uid))
        del self.server_side[uid]
        return f'server deletes {uid}'

    def server_rename(self):
        uid = self.rng.choice(self.untouched_here())
        old = self.paths[uid]
        status, text, _ = self.dav.request('GET', urllib.parse.quote(old))
        self.check(status == 200, f'GET {old} answered {status}')
        new = self.calendar + 'moved-' + format(self.rng.getrandbits(40), 'x') + '.ics'
        # A UID lives in one resource at a time, so the old name goes first.
        self.dav.delete(urllib.parse.quote(old))
        self.dav.put(new, text)
        self.paths[uid] = new
        return f'server renames {uid}: {old} → {new}'

    # Changes in Plumdial.

    def change(self, body):
        body = dict(body, accountId=self.account, calendarId=self.calendar_id, timeZone='Europe/Berlin',
                    allDay=False)
        return self.service.change(self.token, body)

    def iso(self, moment):
        return moment.astimezone(UTC).strftime('%Y-%m-%dT%H:%M:%S.000Z')

    def local_create(self):
        self.counter += 1
        series = self.rng.random() < 0.4
        event = dataclasses.replace(self.random_event(series), title=f'P{self.counter}')
        body = {'action': 'create', 'eventId': '', 'title': event.title, 'start': self.iso(event.start()),
                'end': self.iso(event.start() + datetime.timedelta(minutes=event.length))}
        if series:
            body['recurrenceRules'] = [f'RRULE:FREQ=WEEKLY;COUNT={SERIES_COUNT}']
        status, answer = self.change(body)
        self.check(status == 200, f'creating {event} answered {status} {answer}')
        if self.down:
            uid = 'pending:' + event.title
            self.born[uid] = self.counter
            self.mirror[uid] = self.server_side[uid] = event
            self.offline_touched.add(uid)
            self.waiting += 1
            return f'Plumdial creates {event} while the server is down'
        known = set(self.server_side)
        fresh = [(uid, path) for path, ics in self.server_resources().items() for uid in expand(ics)
                 if uid not in known]
        self.check(len(fresh) == 1, f'after creating {event.title} the server holds new UIDs {fresh}')
        uid, self.paths[uid] = fresh[0]
        self.synced_paths[uid] = self.paths[uid]
        self.born[uid] = self.counter
        self.server_side[uid] = self.mirror[uid] = event
        return f'Plumdial creates {uid} at {self.paths[uid]}: {event}'

    def local_edit(self):
        # Half the time, one the server changed since the sync, where a
        # write of ours must meet the newer copy.
        stale = self.in_order(u for u in self.mirror if self.server_side.get(u) != self.mirror[u]
                              or self.paths.get(u) != self.synced_paths.get(u))
        if self.down:
            # While it is down, only events the server didn't change: see the docstring.
            fresh = [u for u in self.in_order(self.mirror) if u not in stale or u in self.offline_touched]
            if not fresh:
                return self.local_create()
            uid = self.rng.choice(fresh)
        else:
            uid = self.rng.choice(stale if stale and self.rng.random() < 0.5 else self.in_order(self.mirror))
        ours = self.mirror[uid]
        visible = [i for i in range(SERIES_COUNT if ours.series else 1) if i not in ours.cancelled]
        index = self.rng.choice(visible)
        title, start = ours.occurrences()[visible.index(index)]
        shown = self.find_shown(title, start)
        theirs = self.server_side.get(uid)
        kind = self.rng.choice(('update', 'update', 'delete'))
        body = {'action': kind, 'eventId': shown['googleEventId'], 'etag': shown['etag']}
        if ours.series:
            # One occurrence, or the whole series when deleting.
            scope = 'series' if kind == 'delete' and self.rng.random() < 0.3 else 'instance'
            if kind == 'delete' and scope == 'instance' and len(visible) < 2:
                scope = 'series'
            body['recurrenceScope'] = scope
        new_title = self.fresh_title('P')
        if kind == 'update':
            if ours.series:
                after = ours.with_override(index, new_title + f' #{index}',
                                           int((start - ours.start(index)).total_seconds() // 60))
                body.update(title=after.overrides[[o[0] for o in after.overrides].index(index)][1],
                            start=shown['start']['dateTime'], end=shown['end']['dateTime'])
            else:
                after = dataclasses.replace(ours, title=new_title,
                                            minute=self.rng.choice(range(8 * 60, 18 * 60, 30)))
                body.update(title=after.title, start=self.iso(after.start()),
                            end=self.iso(after.start() + datetime.timedelta(minutes=after.length)))
        else:
            after = None if not ours.series or body['recurrenceScope'] == 'series' else ours.with_cancelled(index)
            body.update(title=shown['title'], start=shown['start']['dateTime'], end=shown['end']['dateTime'])
        status, answer = self.change(body)
        if self.down:
            self.check(status == 200, f'{kind} of {uid} while the server is down answered {status} {answer}')
            if after is None:
                self.mirror.pop(uid, None)
            else:
                self.mirror[uid] = after
            if uid.startswith('pending:'):
                self.set_both(uid, after)
            self.offline_touched.add(uid)
            self.waiting += 1
            return f'Plumdial {kind}s {uid} while the server is down → {after}'

        # Our write goes through only where our copy is still the server's:
        # the same content under the same name. A resource renamed there is
        # gone from where our copy says it is, which only a sync can tell
        # from a deletion.
        if theirs == ours and self.paths.get(uid) == self.synced_paths.get(uid):
            self.check(status == 200, f'{kind} of {uid} (unchanged there) answered {status} {answer}')
            self.set_both(uid, after)
            return f'Plumdial {kind}s {uid} → {after}'
        if theirs is not None and after == theirs and self.paths.get(uid) == self.synced_paths.get(uid):
            # The server holds already what we write: read back, that is a success.
            self.check(status == 200, f'{kind} of {uid} to what the server holds answered {status} {answer}')
            self.set_both(uid, after)
            return f'Plumdial {kind}s {uid} to what the server holds already'
        self.check(status == 409, f'{kind} of {uid}, changed there since the sync, answered {status} {answer}')
        # The refusal synced the account: the mirror is the server's again.
        self.mirror = dict(self.server_side)
        self.synced_paths = dict(self.paths)
        return f'Plumdial {kind}s {uid}, changed there: 409'

    def in_order(self, uids):
        """The UIDs in the order their events were made: Plumdial's are random, so a sort by UID would
        make the same seed choose differently from run to run."""
        return sorted(uids, key=lambda uid: self.born[uid])

    def set_both(self, uid, event):
        if event is None:
            self.paths.pop(uid, None)
            self.synced_paths.pop(uid, None)
        for side in (self.server_side, self.mirror):
            if event is None:
                side.pop(uid, None)
            else:
                side[uid] = event

    # One case: a fresh calendar, random steps, both sides checked.

    def run_case(self, case, seed):
        self.case, self.rng, self.counter = case, random.Random(seed), 0
        self.server_side, self.mirror, self.paths, self.synced_paths, self.trail = {}, {}, {}, {}, []
        self.born = {}
        self.calendar_id = f'case-{case}'
        self.calendar = self.dav.make_calendar(self.calendar_id, f'Case {case}', '#3366CCFF')
        self.calendar = urllib.parse.unquote(self.calendar)
        self.sync()
        for self.steps in range(self.args.steps):
            choices = [(self.server_create, 3), (self.local_create, 3), (self.sync, 2), (self.restart, 1)]
            if self.variant == 'outages':
                choices += [(self.kill, 1), (self.outage_end, 3) if self.down else (self.outage_start, 2)]
            if self.untouched_here():
                choices += [(self.server_update, 3), (self.server_delete, 1), (self.server_rename, 1)]
            if self.mirror:
                choices += [(self.local_edit, 6)]
            step = self.rng.choices([c for c, _ in choices], [w for _, w in choices])[0]
            said = step() or 'sync'
            self.trail.append(said)
            self.kinds[step.__name__.replace('_', ' ') + (' refused (409)' if said.endswith(': 409') else '')] += 1
            self.check_feed()
            if step in (self.sync, self.outage_end) and not self.down:
                self.check_server()
        if self.down:
            self.trail.append(self.outage_end())
        self.sync()
        self.check_feed()
        self.check_server()
        # Gone from the server, gone from the account at the next sync.
        status, text, _ = self.dav.request('DELETE', urllib.parse.quote(self.calendar))
        self.check(status in (200, 204), f'deleting the calendar answered {status} {text}')
        self.server_side = {}
        self.sync()
        feed = self.service.feed(self.token)
        self.check(all(c['id'] != self.calendar_id for c in feed['calendars'] if c['accountId'] == self.account),
                   'the removed calendar is still listed')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    parser.add_argument('--seed', type=int, default=20261214)
    parser.add_argument('--cases', type=int, default=8, help='cases per variant')
    parser.add_argument('--steps', type=int, default=16, help='steps per case')
    parser.add_argument('--variant', action='append', choices=('plain', 'quirky', 'xandikos', 'outages'))
    args = parser.parse_args()
    caldav_test.ARGS = args
    root = tempfile.mkdtemp(prefix='plumdial-sync-model-')
    failed = False
    try:
        default = ('plain', 'quirky') + (('xandikos',) if shutil.which('xandikos') else ())
        for variant in args.variant or default:
            run = Run(args, variant, root)
            try:
                for case in range(args.cases):
                    run.run_case(case, args.seed * 1000 + case)
                print(f'{variant}: {args.cases} cases of {args.steps} steps agree with the model (seed {args.seed})')
                print('  steps: ' + ', '.join(f'{n} {kind}' for kind, n in sorted(run.kinds.items())))
            except Failure as failure:
                failed = True
                print(f'{variant}: {failure}', file=sys.stderr)
                print(''.join(run.service.log[-20:]), file=sys.stderr)
            finally:
                run.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
