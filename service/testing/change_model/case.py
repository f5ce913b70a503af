# One generated case against the service: the create, the changes a user
# makes (requests built as the web client builds them), and after each step a
# comparison of the feed with the model.
import random
import uuid
from collections import Counter
from datetime import date, datetime

from changes import Infeasible, feasibility, next_op, request_values
from generate import FIRST_YEAR, build_model, create_times, make_case
from model import UTC, Times, seen
from service import Client, User

CHANGED_ELSEWHERE = ('This event was changed elsewhere. Reload your calendar to see the latest version, then make '
                     'your change again.')
ALREADY_DELETED = 'This event had already been deleted.'


def feed_times(event: dict) -> Times:
    if 'date' in event['start']:
        return Times(True, date.fromisoformat(event['start']['date']), date.fromisoformat(event['end']['date']))
    return Times(False, datetime.fromisoformat(event['start']['dateTime']).astimezone(UTC),
                 datetime.fromisoformat(event['end']['dateTime']).astimezone(UTC))


def instant_text(instant: datetime) -> str:
    """As the web client writes instants: UTC with milliseconds."""
    return instant.astimezone(UTC).strftime('%Y-%m-%dT%H:%M:%S.000Z')


def times_members(times: Times) -> dict:
    if times.all_day:
        return {'start': times.start.isoformat(), 'end': times.end.isoformat(), 'allDay': True}
    return {'start': instant_text(times.start), 'end': instant_text(times.end), 'allDay': False}


def month_add(month: tuple, by: int) -> tuple:
    total = month[0] * 12 + month[1] - 1 + by
    return total // 12, total % 12 + 1


class Failure(Exception):
    def __init__(self, problem: str, **details):
        super().__init__(problem)
        self.problem = problem
        self.details = details


class CaseRun:
    """Drives one case against the service and keeps the model in step."""

    def __init__(self, client: Client, user: User, seed: int, design: dict, suffix: str = ''):
        self.client, self.user, self.seed, self.design = client, user, seed, design
        self.marker = 'change-model %s/%s%s' % (seed, design['case'], suffix)
        self.model = build_model(design)
        self.steps: list = []
        self.made: list = []  # the changes sent, in order
        # Faults that leave the events right (an answer naming the wrong id):
        # noted, and the case goes on to find what else is wrong.
        self.soft: list = []
        self.entries: list = []  # (feed event, times) of the case, from the last check
        self.months: set = set()  # (year, month) the feed is read for
        self.ranges: list = []  # the date ranges the last check's reads covered
        self.stats = Counter()
        if 'window' in design:
            first, last = tuple(design['window'][0]), tuple(design['window'][1])
            month = first
            while month <= last:
                self.months.add(month)
                month = month_add(month, 1)

    def readable_day(self, day: date) -> bool:
        return any(a <= day < b for a, b in self.ranges)

    def readable(self, times: Times) -> bool:
        """Whether the last check read the feed where `times` starts."""
        return self.readable_day(times.day())

    def api(self, method, path, body=None):
        return self.client.call(method, path, body, self.user.token)

    # The create request, as the editor sends it for a new event.
    def create(self):
        design = self.design
        body = {'action': 'create', 'accountId': self.user.account, 'calendarId': 'primary', 'title': design['title']}
        body.update(times_members(create_times(design)))
        body.update({'location': self.marker, 'requestId': str(uuid.uuid4()), 'timeZone': design['zone']})
        if design.get('lines'):
            body['recurrenceRules'] = design['lines']
        self.create_body = body
        status, answer = self.api('POST', '/api/google/events/change', body)
        if status != 200:
            raise Failure('the service refused the create', status=status, answer=answer)
        self.check()

    def check(self, answer: dict = None, changed: tuple = None):
        """Compares the feed with the model. The feed is read for every month the
        case's events start in (a read covers the month's six-week grid, so a few
        days around it too); each event is counted from the first read whose range
        holds its start day, and only events on covered days are compared.
        `changed` = (title, times) a change answered with `answer` set."""
        expected = [(seen(title, times), times.day()) for _, title, times in self.model.visible()]
        if 'window' not in self.design:
            self.months.update((day.year, day.month) for _, day in expected)
        actual, entries, errors, ranges = [], [], [], []
        for year, month in sorted(self.months):
            status, feed = self.api('GET', '/api/google/events?date=%04d-%02d-01' % (year, month))
            self.stats['feed reads'] += 1
            if status != 200:
                raise Failure('the feed could not be read', status=status, answer=feed)
            errors.extend(feed.get('errors', []))
            earlier = list(ranges)
            ranges.append((date.fromisoformat(feed['range']['from']), date.fromisoformat(feed['range']['to'])))
            for event in feed['events']:
                if event.get('location') != self.marker:
                    continue
                times = feed_times(event)
                day = times.day()
                if ranges[-1][0] <= day < ranges[-1][1] and not any(a <= day < b for a, b in earlier):
                    actual.append(seen(event['title'], times))
                    entries.append((event, times))
        self.entries, self.ranges = entries, ranges
        wanted = [s for s, day in expected if self.readable_day(day)]
        if Counter(wanted) != Counter(actual):
            raise Failure('the feed differs from the model', expected=sorted(wanted), actual=sorted(actual),
                          missing=sorted((Counter(wanted) - Counter(actual)).elements()),
                          unexpected=sorted((Counter(actual) - Counter(wanted)).elements()), errors=errors)
        if changed is not None and self.readable(changed[1]):
            # The answer names the changed occurrence as the feed now shows it.
            wanted_seen = seen(*changed)
            named = [(e, t) for e, t in entries if e['googleEventId'] == answer.get('eventId')]
            if len(named) != 1 or seen(named[0][0]['title'], named[0][1]) != wanted_seen \
                    or named[0][0]['etag'] != answer.get('etag'):
                self.note('the change answer does not name the changed occurrence as the feed shows it',
                          answer=answer, expected=[wanted_seen],
                          feed=[{'googleEventId': e['googleEventId'], 'etag': e['etag'], 'seen': seen(e['title'], t)}
                                for e, t in named])

    def run_op(self, op: dict) -> bool:
        """Makes one change; False when the case can't make it now."""
        model = self.model
        where = model.locate(op['uid'])
        if where is None:
            return False
        values = None
        if op['action'] == 'update':
            try:
                values = request_values(model, where, op, self.design['display'])
            except Infeasible:
                self.stats['skipped: the client would not send it'] += 1
                return False
        reason = feasibility(model, op, values)
        if reason:
            self.stats['skipped: ' + reason] += 1
            return False
        title, shown = model.shown(where)
        key = seen(title, shown)
        if sum(1 for _, t, s in model.visible() if seen(t, s) == key) != 1:
            self.stats['skipped: two occurrences look alike'] += 1
            return False
        found = [e for e, t in self.entries if seen(e['title'], t) == key]
        if len(found) != 1:
            self.stats['skipped: not in the ranges read'] += 1
            return False
        entry = found[0]
        event_id = entry['googleEventId']
        status, details = self.api('GET', '/api/google/events/details?accountId=%s&calendarId=primary&eventId=%s'
                                   % (self.user.account, event_id))
        if status != 200:
            raise Failure('the details of an occurrence the feed shows were refused', status=status, answer=details)
        lines = list(details.get('features', {}).get('recurrenceRules', []))
        body = {'action': op['action'], 'accountId': self.user.account, 'calendarId': 'primary', 'eventId': event_id}
        count = None
        zone_name = self.design['zone']
        if op['action'] == 'update':
            new_title, times, count_by = values
            if count_by is not None:
                series = where[1]
                lines = self._recount(lines, series.rule_count, series.rule_count + count_by)
                if lines is None:
                    self.stats['skipped: the rule in the details has no matching COUNT'] += 1
                    return False
                count = series.rule_count + count_by
            body['title'] = new_title
            body.update(times_members(times))
            body['location'] = entry.get('location')
            for name in ('colorId', 'description'):
                if name in entry:
                    body[name] = entry[name]
            body['etag'] = entry['etag']
            body['recurrenceRules'] = lines
            body['recurrenceScope'] = op['scope']
            body['timeZone'] = zone_name
        else:
            body['etag'] = entry['etag']
            body['recurrenceScope'] = op['scope']
        step = {'op': op, 'opened': key, 'request': body}
        self.steps.append(step)
        self.made.append(op)
        status, answer = self.api('POST', '/api/google/events/change', body)
        step['answer'] = [status, answer]
        self.stats['%s %s %s%s' % (op['scope'], op['action'], op.get('change', {}).get('t', ''),
                                   ' + COUNT' if count is not None else '')] += 1
        if status != 200:
            raise Failure('the service refused the change', status=status, answer=answer)
        if op['action'] == 'update':
            model.update(op['uid'], op['scope'], new_title, times, count)
            self.check(answer, (new_title, times))
        else:
            model.delete(op['uid'], op['scope'])
            self.check()
            if isinstance(answer, dict) and 'eventId' in answer:
                self.note('a delete answered an eventId', answer=answer)
        if op.get('probe') == 'stale' and seen(new_title, times) != key:
            self._probe_stale(body)
        elif op.get('probe') == 'redelete':
            self._probe_redelete(body)
        return True

    def note(self, problem: str, **details):
        if not any(f.problem == problem for f, _ in self.soft):
            self.soft.append((Failure(problem, **details), len(self.steps)))

    def clean_up(self):
        """Deletes what the case left, so the user's calendar (which every feed
        read expands) stays small."""
        done = set()
        for event, _ in self.entries:
            master = event['googleEventId'].rsplit('_', 1)[0]
            if master in done:
                continue
            done.add(master)
            self.api('POST', '/api/google/events/change',
                     {'action': 'delete', 'accountId': self.user.account, 'calendarId': 'primary',
                      'eventId': event['googleEventId'], 'recurrenceScope': 'series'})

    @staticmethod
    def _recount(lines: list, count: int, new: int):
        out = []
        changed = False
        for line in lines:
            if line.startswith('RRULE:'):
                parts = line[6:].split(';')
                if ('COUNT=%d' % count) not in parts:
                    return None
                line = 'RRULE:' + ';'.join('COUNT=%d' % new if p == 'COUNT=%d' % count else p for p in parts)
                changed = True
            out.append(line)
        return out if changed else None

    def _probe_stale(self, body: dict):
        """The same change again with the etag it was made with: that occurrence has
        changed since, so the service must refuse it and change nothing."""
        status, answer = self.api('POST', '/api/google/events/change', body)
        self.steps.append({'op': {'probe': 'the same change again with the old etag'}, 'request': body,
                           'answer': [status, answer]})
        self.stats['probe: stale etag'] += 1
        if status != 409 or not isinstance(answer, dict) or answer.get('error') != CHANGED_ELSEWHERE:
            # Sent again, the change sets the values it set already: the
            # events stay as the model has them, so the case can go on.
            self.note('a change with an outdated etag was not refused with 409', status=status, answer=answer)
        self.check()

    def _probe_redelete(self, body: dict):
        again = {k: v for k, v in body.items() if k != 'etag'}
        status, answer = self.api('POST', '/api/google/events/change', again)
        self.steps.append({'op': {'probe': 'the same delete again, without etag'}, 'request': again,
                           'answer': [status, answer]})
        self.stats['probe: delete again'] += 1
        if status != 200 or not isinstance(answer, dict) or answer.get('warning') != ALREADY_DELETED:
            self.note('deleting a deleted occurrence again did not answer 200 with its warning', status=status,
                      answer=answer)


def case_design(seed: int, index: int) -> tuple:
    rng = random.Random('%s:%s' % (seed, index))
    return rng, make_case(rng, index, FIRST_YEAR + index % 9)


def run_generated(client, user, seed, index) -> tuple:
    """(stats, failure reports) of case `index`."""
    rng, design = case_design(seed, index)
    run = CaseRun(client, user, seed, design)
    run.stats['cases: ' + design['kind']] += 1
    try:
        run.create()
        if design['kind'] == 'changes':
            plan = [True] * rng.choice([0, 1, 1, 2, 3]) + [False] * rng.choice([1, 2, 2, 3])
        elif design['kind'] == 'fold':
            plan = [False] * rng.choice([1, 2])
        else:
            plan = []
        for serial, setup in enumerate(plan, 1):
            for _ in range(12):
                op = next_op(rng, run.model, design, setup, serial, run.readable)
                if op is None:
                    break
                if run.run_op(op):
                    break
        failures = []
    except Failure as failure:
        failures = [report(run, failure)]
    failures += [report(run, failure, steps) for failure, steps in run.soft]
    run.clean_up()
    return run.stats, failures


def run_replay(client, user, seed, design, ops, suffix) -> list:
    """Runs a recorded case again (for shrinking): its failure reports."""
    run = CaseRun(client, user, seed, design, suffix=suffix)
    found = []
    try:
        run.create()
        for op in ops:
            run.run_op(op)
    except Failure as failure:
        found.append(report(run, failure))
    found += [report(run, failure, steps) for failure, steps in run.soft]
    run.clean_up()
    return found


def report(run: CaseRun, failure: Failure, steps: int = None) -> dict:
    """What a failure report holds; `steps`: how many steps had run when it was found."""
    steps = run.steps[:steps] if steps is not None else run.steps
    last = steps[-1]['op'] if steps else None
    if last is None:
        step = 'create'
    elif 'scope' not in last:
        step = last['probe']
    else:
        step = '%s %s%s%s' % (last['scope'], last['action'],
                              (' ' + last['change']['t']) if 'change' in last else '',
                              ' + COUNT' if last.get('change', {}).get('count') else '')
    design = run.design
    shape = 'single' if design['kind'] == 'fold' else ('all-day' if design['all_day'] else 'timed')
    made = [step['op'] for step in steps if 'scope' in step['op']]
    return {'case': design['case'], 'seed': run.seed, 'design': design, 'create': run.create_body, 'steps': steps,
            'ops': made,
            'problem': failure.problem, 'details': failure.details,
            'signature': '%s %s: %s: %s' % (design['kind'], shape, step, failure.problem)}
