# The changes a generated case makes: which occurrence, which scope, what the
# user edits, and the request values a client computes from that (wall times
# edited in the user's display zone, turned into instants).
#
# A change whose outcome the engine's rules leave open is never made:
# feasibility() says why, and the run counts those it skipped.
import random
from datetime import datetime, time, timedelta
from typing import Callable, Optional

from generate import DST_ZONES, day_out_of_range, odd_walls
from model import DAY, CaseModel, ModelError, Times, base_key, to_instant, to_wall, wall_unique


class Infeasible(Exception):
    """A change the client would not send as generated."""


SHIFT_MINUTES = [-45, -30, -15, 15, 30, 45, 60, 120, 180, 300, -60, -120, -420, 1440, -1440, 2880, 10080]
DURATIONS = [15, 30, 60, 75, 120, 240]
DAY_SHIFTS = [-2, -1, 1, 2, 3, 7]


def next_op(rng: random.Random, model: CaseModel, design: dict, setup: bool, serial: int,
            readable: Callable) -> Optional[dict]:
    """A change to one visible occurrence the feed was read for (`readable(times)`), or
    None when the case has nothing left to change."""
    visible = [v for v in model.visible() if readable(v[2])]
    if not visible:
        return None
    if design['kind'] == 'fold':
        return {'uid': visible[0][0], 'scope': rng.choice(['instance', 'following', 'series']), 'action': 'update',
                'change': {'t': 'title', 'title': 'Renamed %d.%d' % (design['case'], serial)}}
    moved = [v for v in visible if _own_time(model, v[0])]
    pool = moved if moved and rng.random() < 0.4 else visible
    uid, _, shown = rng.choice(pool)
    op = {'uid': uid, 'action': 'update', 'setup': setup}
    new_title = 'Title %d.%d' % (design['case'], serial)
    if setup:
        op['scope'] = 'instance'
        kind = rng.choices(['move', 'title', 'delete', 'fold'], [45, 25, 25, 5])[0]
    else:
        op['scope'] = rng.choices(['instance', 'following', 'series'], [30, 35, 35])[0]
        kind = rng.choices(['move', 'title', 'kind', 'count', 'delete'], [40, 20, 12, 10, 18])[0]
        if kind == 'count':
            # A new COUNT is only read one way with a whole-series change.
            op['scope'] = 'series'
    if kind == 'delete':
        op['action'] = 'delete'
        if op['scope'] == 'instance' and rng.random() < 0.3:
            op['probe'] = 'redelete'
        return op
    if kind == 'title':
        op['change'] = {'t': 'title', 'title': new_title}
    elif kind == 'fold':
        op['change'] = _fold_move(rng, model, design, shown)
        if op['change'] is None:
            op['change'] = {'t': 'title', 'title': new_title}
    elif kind == 'kind':
        if shown.all_day:
            op['change'] = {'t': 'to_timed', 'days': rng.choice([0, 0, 1, -1]),
                            'at': rng.choice(['08:00', '10:30', '16:45', '23:15']), 'min': rng.choice(DURATIONS)}
        else:
            op['change'] = {'t': 'to_all_day', 'days': rng.choice([0, 0, 1, -1])}
    else:
        op['change'] = _move(rng, shown)
        if kind == 'count':
            op['change']['count'] = rng.choice([-3, -2, -1, 1, 2, 4])
    if kind in ('move', 'kind', 'count') and rng.random() < 0.15:
        op['change']['title'] = new_title
    if op['scope'] == 'instance' and op['action'] == 'update' and rng.random() < 0.15:
        op['probe'] = 'stale'
    return op


def _own_time(model: CaseModel, uid: int) -> bool:
    where = model.locate(uid)
    return where is not None and where[0] == 'slot' and where[2].own_time is not None


def _move(rng: random.Random, shown: Times) -> dict:
    if shown.all_day:
        return {'t': 'shift', 'days': rng.choice(DAY_SHIFTS)}
    roll = rng.random()
    if roll < 0.6:
        return {'t': 'shift', 'min': rng.choice(SHIFT_MINUTES)}
    if roll < 0.8:
        return {'t': 'duration', 'min': rng.choice(DURATIONS)}
    return {'t': 'shift', 'min': rng.choice(SHIFT_MINUTES), 'duration': rng.choice(DURATIONS)}


def _fold_move(rng: random.Random, model: CaseModel, design: dict, shown: Times) -> Optional[dict]:
    """Moves a timed occurrence to the second run of a repeated hour of its zone nearby."""
    if shown.all_day or design['zone'] not in DST_ZONES:
        return None
    wall = to_wall(shown.start, design['zone'])
    for year in (wall.year - 1, wall.year, wall.year + 1):
        for fold_wall in odd_walls(design['zone'], year, 'fold'):
            if abs(fold_wall - wall) < timedelta(days=30):
                second = to_instant(fold_wall, design['zone'], fold=1)
                return {'t': 'at', 'start': second.strftime('%Y-%m-%dT%H:%M:%SZ')}
    return None


def request_values(model: CaseModel, where, op: dict, display: str) -> tuple:
    """(title, times, count) the client sends for `op` on the occurrence at `where`:
    the user edits wall times in the display zone; the client turns them into instants."""
    title, shown = model.shown(where)
    change = op['change']
    kind = change['t']
    new_title = change.get('title', title)
    if kind == 'title':
        return new_title, shown, None
    if kind == 'at':
        start = datetime.fromisoformat(change['start'].replace('Z', '+00:00'))
        if shown.all_day:
            raise Infeasible('an all-day occurrence')
        return new_title, Times(False, start, start + (shown.end - shown.start)), None
    if kind == 'to_all_day':
        if shown.all_day:
            raise Infeasible('already all-day')
        day = to_wall(shown.start, display).date() + DAY * change['days']
        return new_title, Times(True, day, day + DAY), None
    if kind == 'to_timed':
        if not shown.all_day:
            raise Infeasible('already timed')
        wall = datetime.combine(shown.start + DAY * change['days'], time.fromisoformat(change['at']))
        end = wall + timedelta(minutes=change['min'])
        return new_title, Times(False, _display_instant(wall, display), _display_instant(end, display)), None
    # A move: shifted, given a new length, or both; with a new COUNT for 'count'.
    count = change.get('count')
    if shown.all_day:
        if 'days' not in change:
            raise Infeasible('a timed move for an all-day occurrence')
        day = shown.start + DAY * change['days']
        return new_title, Times(True, day, day + DAY), count
    if 'days' in change:
        raise Infeasible('an all-day move for a timed occurrence')
    start = to_wall(shown.start, display) + timedelta(minutes=change.get('min', 0) if kind == 'shift' else 0)
    if 'duration' in change or kind == 'duration':
        end = start + timedelta(minutes=change['duration'] if 'duration' in change else change['min'])
    else:
        end = to_wall(shown.end, display) + timedelta(minutes=change['min'])
    times = Times(False, _display_instant(start, display), _display_instant(end, display))
    if times.end <= times.start:
        raise Infeasible('ends before it starts')
    return new_title, times, count


def _display_instant(wall: datetime, display: str) -> datetime:
    # The client refuses a wall time that doesn't exist, and a repeated one is
    # a guess: neither is what this test is about.
    if not wall_unique(wall, display):
        raise Infeasible('a wall time the display zone skips or repeats')
    return to_instant(wall, display)


def feasibility(model: CaseModel, op: dict, values: Optional[tuple]) -> Optional[str]:
    """Why the engine's rules leave the outcome of `op` open, or None when they don't.
    `values` = request_values(...) for an update."""
    where = model.locate(op['uid'])
    if where is None:
        return 'the occurrence is gone'
    if where[0] == 'single':
        return None
    _, series, slot = where
    scope = op['scope']
    if scope == 'following' and slot is series.first():
        scope = 'series'
    if scope != 'instance' and slot.own_time is not None and slot.own_time.all_day != series.all_day:
        return 'a series change opened from an occurrence that changed kind on its own'
    if scope == 'following':
        key = base_key(slot.base)
        if all(s.hidden for s in series.slots if base_key(s.base) < key):
            return '"following" from the first occurrence left, with deleted ones before it'
        problem = _crossing(series, slot)
        if problem:
            return problem
    if op['action'] == 'update' and scope != 'instance' and slot.own_time is not None:
        _, times, _ = values
        own = slot.own_time
        if not times.all_day and not own.all_day and times.start != own.start \
                and times.end - times.start == own.end - own.start != series.duration:
            return 'a series moved from an occurrence with its own length, that length kept'
    count = values[2] if values else None
    if count is not None:
        if scope != 'series':
            return 'a new COUNT outside a whole-series change'
        if series.rule_count is None or series.first().rule_index is None:
            return 'no COUNT to change'
        new = series.rule_count + count
        if new < 1 or (slot.rule_index is not None and slot.rule_index >= series.rule_first + new):
            return 'the new COUNT drops the opened occurrence'
    trial = model.copy()
    try:
        if op['action'] == 'delete':
            trial.delete(op['uid'], op['scope'])
        else:
            title, times, _ = values
            trial.update(op['uid'], op['scope'], title, times,
                         None if count is None else series.rule_count + count)
    except ModelError as error:
        return str(error)
    return _month_end_problem(series, trial) or _collapse_problem(trial) or _years_problem(trial)


def _crossing(series, opened) -> Optional[str]:
    """"Before O" means earlier by original start; when occurrences moved on their own
    changed their order relative to O, the split point is open."""
    key = base_key(opened.base)
    own = series.shown(opened)[1]
    for slot in series.slots:
        if slot is opened or slot.hidden:
            continue
        times = series.shown(slot)[1]
        if times.all_day != own.all_day:
            return 'a split among occurrences of both kinds'
        earlier = base_key(slot.base) < key
        if earlier != (times.sort_key() < own.sort_key()) or times.sort_key() == own.sort_key():
            return 'occurrences moved on their own cross the split'
    return None


def _month_end_problem(series, after: CaseModel) -> Optional[str]:
    """A monthly or yearly rhythm moved to another day of the month can only follow
    its dates literally while the day stays on 1..28 in the same month; beyond that,
    "the 31st + 1 day" is open (the 1st of every month, or of the months after
    31-day ones?)."""
    if series.rule is None or series.rule.freq not in ('MONTHLY', 'YEARLY'):
        return None
    old = {s.uid: s.base for s in series.slots}
    for changed in after.series:
        for slot in changed.slots:
            if slot.uid not in old or slot.rule_index is None:
                continue
            a, b = old[slot.uid], slot.base
            da = a.date() if isinstance(a, datetime) else a
            db = b.date() if isinstance(b, datetime) else b
            if da != db and (da.month != db.month or da.day > 28 or db.day > 28):
                return 'a monthly or yearly rhythm moved across a month end'
    return None


def _collapse_problem(model: CaseModel) -> Optional[str]:
    """Two occurrences of one series (deleted ones too) that a kind change puts on the
    same date, such as a timed rule instance and an extra date later that day: one
    occurrence or two, and does the deleted one take the other along? Open."""
    for series in model.series:
        bases = [base_key(s.base) for s in series.slots]
        if len(set(bases)) != len(bases):
            return 'two occurrences of a series land on one start'
    return None


def _years_problem(model: CaseModel) -> Optional[str]:
    for _, _, times in model.visible():
        if day_out_of_range(times.start):
            return 'out of the years with known DST rules'
    return None
