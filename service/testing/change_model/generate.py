# Generated cases for the change-engine model test: the event each case
# creates (one series, or a single event in a repeated hour), and the model of
# it. The changes made to it come from changes.py.
#
# Everything is drawn from a random.Random seeded per case, so a case number
# and a seed name one case for good. Series are short (a few months) and lean
# on what breaks calendars: zones with DST on both hemispheres, rhythms whose
# wall time falls into a DST gap or a repeated hour, EXDATE/RDATE lines, UNTIL
# right on (or a minute off) an instance.
import random
from datetime import date, datetime, time, timedelta
from typing import Optional

from model import DAY, UTC, CaseModel, Rule, Times, WEEKDAYS, base_key, to_instant, to_wall, wall_unique, zone

ZONES = ['Europe/Berlin', 'America/New_York', 'Australia/Sydney', 'America/Santiago', 'UTC', 'Asia/Kolkata']
DST_ZONES = ZONES[:4]
# The zone the user's calendar shows times in: never the event's own, so a
# request's instants come from other wall times than the event's.
DISPLAY_ZONES = ['Asia/Tokyo', 'America/Los_Angeles']
# DST rules are only certain up to 2037 in compiled zone files.
FIRST_YEAR, LAST_YEAR = 2027, 2036


# --- DST transitions ----------------------------------------------------------

_TRANSITIONS: dict = {}


def transitions(zone_name: str, year: int) -> list:
    """(instant, offset before, offset after) of each offset change in the year."""
    key = (zone_name, year)
    if key in _TRANSITIONS:
        return _TRANSITIONS[key]
    tz = zone(zone_name)
    found = []
    at = datetime(year, 1, 1, tzinfo=UTC)
    end = datetime(year + 1, 1, 1, tzinfo=UTC)
    step = timedelta(hours=6)
    while at < end:
        before, after = at.astimezone(tz).utcoffset(), (at + step).astimezone(tz).utcoffset()
        if before != after:
            low, high = int(at.timestamp()), int((at + step).timestamp())
            while high - low > 1:
                mid = (low + high) // 2
                if datetime.fromtimestamp(mid, UTC).astimezone(tz).utcoffset() == before:
                    low = mid
                else:
                    high = mid
            found.append((datetime.fromtimestamp(high, UTC), before, after))
        at += step
    _TRANSITIONS[key] = found
    return found


def odd_walls(zone_name: str, year: int, kind: str) -> list:
    """The middle of each DST gap ('gap') or repeated hour ('fold') of the year, as wall times."""
    walls = []
    for instant, before, after in transitions(zone_name, year):
        if kind == 'gap' and after > before:
            walls.append((instant + before).replace(tzinfo=None) + (after - before) / 2)
        if kind == 'fold' and after < before:
            walls.append((instant + after).replace(tzinfo=None) + (before - after) / 2)
    return walls


# --- series -------------------------------------------------------------------

def wall_text(wall: datetime) -> str:
    return wall.strftime('%Y%m%dT%H%M%S')


def make_case(rng: random.Random, index: int, year: int) -> dict:
    """One case: its kind, the event it creates, the zone the user looks from."""
    roll = rng.random()
    kind = 'expansion' if roll < 0.35 else ('fold' if roll < 0.38 else 'changes')
    if kind == 'fold':
        return _fold_case(rng, index, year)
    for _ in range(200):
        design = _series_case(rng, index, year, kind)
        if design is not None:
            return design
    raise RuntimeError('no series found for case %d' % index)


def _fold_case(rng: random.Random, index: int, year: int) -> dict:
    """A single event that starts in the second run of a repeated hour."""
    zone_name = rng.choice(['Europe/Berlin', 'America/New_York'])
    wall = odd_walls(zone_name, year, 'fold')[0]
    start = to_instant(wall, zone_name, fold=1)
    return {'kind': 'fold', 'case': index, 'zone': zone_name, 'display': rng.choice(DISPLAY_ZONES),
            'all_day': False, 'title': 'Event %d' % index, 'single_start': start.strftime('%Y-%m-%dT%H:%M:%SZ'),
            'minutes': rng.choice([15, 30, 45, 90])}


def _series_case(rng: random.Random, index: int, year: int, kind: str) -> Optional[dict]:
    zone_name = rng.choice(ZONES)
    all_day = rng.random() < 0.25
    freq = rng.choices(['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'], [35, 35, 18, 12])[0]
    interval = 1
    odd = None
    # Start: near a DST change (so the series crosses it), on a rhythm in a DST
    # gap or repeated hour, or anywhere.
    if zone_name in DST_ZONES and not all_day and freq in ('DAILY', 'WEEKLY') and rng.random() < 0.3:
        odd = rng.choice(['gap', 'gap', 'fold'])
        odd_wall = rng.choice(odd_walls(zone_name, year, odd))
        back = rng.randint(1, 12) * (7 if freq == 'WEEKLY' else 1)
        start = odd_wall - timedelta(days=back)
    else:
        if zone_name in DST_ZONES and rng.random() < 0.6:
            instant, _, _ = rng.choice(transitions(zone_name, year))
            day = instant.date() - timedelta(days=rng.randint(0, 45))
        else:
            day = date(year, 1, 1) + timedelta(days=rng.randint(0, 330))
        if freq == 'MONTHLY' and rng.random() < 0.15:
            day = _day_of_month(day, rng.choice([29, 30, 31]))
        if freq == 'YEARLY' and kind == 'expansion' and rng.random() < 0.15 and year % 4 == 0:
            day = date(year, 2, 29)
        at = rng.choice([time(0, 30), time(7, 0), time(9, 15), time(12, 0), time(13, 45), time(18, 30),
                         time(22, 30), time(23, 30)])
        start = datetime.combine(day, at)
    if day_out_of_range(start):
        return None
    minutes = rng.choice([30, 45, 60, 90, 120, 180])
    if not all_day:
        if not wall_unique(start, zone_name):
            return None
        end = to_instant(start, zone_name) + timedelta(minutes=minutes)
        if not wall_unique(to_wall(end, zone_name), zone_name):
            return None

    byday = ()
    if freq == 'DAILY':
        interval = rng.choice([1, 1, 1, 2, 3])
    elif freq == 'WEEKLY':
        interval = rng.choice([1, 1, 2])
        if rng.random() < 0.6 or odd:
            own = WEEKDAYS[start.weekday()]
            others = rng.sample([d for d in WEEKDAYS if d != own], rng.randint(0, 2))
            byday = tuple(d for d in WEEKDAYS if d == own or d in others)
    elif freq == 'MONTHLY':
        interval = rng.choice([1, 1, 2])
        if kind == 'expansion' and rng.random() < 0.2:
            ordinal = rng.choice([1, 2, 3, -1])
            weekday = rng.randrange(7)
            first = _nth_weekday(start.year, start.month, ordinal, weekday)
            start = datetime.combine(first, start.time())
            byday = ('%d%s' % (ordinal, WEEKDAYS[weekday]),)
            if not all_day and not wall_unique(start, zone_name):
                return None
    wall_start = start.date() if all_day else start

    limits = {'DAILY': (3, 20), 'WEEKLY': (3, 12), 'MONTHLY': (2, 5), 'YEARLY': (2, 3)}[freq]
    ending = rng.choices(['count', 'until', 'open'], [60, 25, 15 if freq != 'YEARLY' else 0])[0]
    rule = Rule(freq, wall_start, zone_name, interval, byday)
    probe = rule.instances(count=limits[1])
    if len(probe) < 2:
        return None
    horizon = None
    if ending == 'count':
        rule.count = rng.randint(*limits)
    elif ending == 'until':
        pick = probe[rng.randint(1, min(len(probe), limits[1]) - 1)]
        if all_day:
            rule.until = pick + DAY * rng.choice([0, 0, -1, 1])
        else:
            rule.until = to_instant(pick, zone_name) + timedelta(seconds=rng.choice([0, 0, -60, 60, 3600]))
    else:
        horizon = wall_start if all_day else wall_start.date()
        horizon += timedelta(days=300)
    instances = rule.instances(horizon=horizon)
    if not instances or any(day_out_of_range(b) for b in instances):
        return None

    # Deleted and extra occurrences, written as the editor's lines would be.
    exdates = []
    if len(instances) > 2 and rng.random() < 0.5:
        choices = instances[1:12]
        exdates = sorted(rng.sample(choices, min(len(choices), rng.randint(1, 2))))
        if odd == 'gap' and rng.random() < 0.3:
            in_gap = [b for b in instances if not wall_unique(b, zone_name)]
            exdates = sorted(set(exdates) | set(in_gap[:1]))
    if kind == 'expansion' and rng.random() < 0.05:
        exdates = sorted(set(exdates) | {instances[0]})
    rdates = []
    if len(instances) > 1 and rng.random() < 0.4:
        last = instances[min(len(instances), 14) - 1]
        for _ in range(rng.randint(1, 2)):
            base = rng.choice(instances[1:14]) + DAY * rng.randint(0, 2)
            if not all_day:
                base += timedelta(hours=rng.randint(2, 5))
            if base in instances or base in rdates or base in exdates:
                continue
            if base_key(base) > base_key(last) + 3 * DAY:
                continue
            rdates.append(base)
    if any(day_out_of_range(b) for b in rdates):
        return None

    lines = ['RRULE:' + rule.text()]
    if exdates:
        lines.append(_date_line('EXDATE', exdates, all_day, zone_name))
    if rdates:
        lines.append(_date_line('RDATE', sorted(rdates), all_day, zone_name))
    design = {'kind': kind, 'case': index, 'zone': zone_name, 'display': rng.choice(DISPLAY_ZONES), 'all_day': all_day,
              'title': 'Series %d' % index, 'start': wall_start.isoformat(), 'minutes': minutes, 'lines': lines,
              'rule': {'freq': freq, 'interval': interval, 'byday': list(byday), 'count': rule.count,
                       'until': None if rule.until is None else rule.until.isoformat()},
              'exdates': [b.isoformat() for b in exdates], 'rdates': [b.isoformat() for b in sorted(rdates)]}
    if horizon is not None:
        design['horizon'] = horizon.isoformat()
        first = instances[0] if all_day else instances[0].date()
        design['window'] = [[first.year, first.month], _month_add(first.year, first.month, 3)]
    return design


def day_out_of_range(base) -> bool:
    return not FIRST_YEAR - 1 <= base.year <= LAST_YEAR + 1


def _month_add(year: int, month: int, by: int) -> list:
    total = year * 12 + month - 1 + by
    return [total // 12, total % 12 + 1]


def _day_of_month(day: date, wanted: int) -> date:
    """The first day numbered `wanted` in the month of `day` or a later one."""
    year, month = day.year, day.month
    while not _valid(year, month, wanted):
        year, month = (year + 1, 1) if month == 12 else (year, month + 1)
    return date(year, month, wanted)


def _nth_weekday(year: int, month: int, ordinal: int, weekday: int) -> date:
    days = [date(year, month, d) for d in range(1, 32) if _valid(year, month, d)]
    matching = [d for d in days if d.weekday() == weekday]
    return matching[ordinal - 1] if ordinal > 0 else matching[ordinal]


def _valid(year: int, month: int, day: int) -> bool:
    try:
        date(year, month, day)
        return True
    except ValueError:
        return False


def _date_line(name: str, bases: list, all_day: bool, zone_name: str) -> str:
    if all_day:
        return name + ';VALUE=DATE:' + ','.join(b.strftime('%Y%m%d') for b in bases)
    return name + ';TZID=' + zone_name + ':' + ','.join(wall_text(b) for b in bases)


def build_model(design: dict) -> CaseModel:
    model = CaseModel()
    if design['kind'] == 'fold':
        start = datetime.fromisoformat(design['single_start'].replace('Z', '+00:00'))
        model.add_single(design['title'], Times(False, start, start + timedelta(minutes=design['minutes'])))
        return model
    all_day = design['all_day']
    parse = date.fromisoformat if all_day else datetime.fromisoformat
    r = design['rule']
    until = None
    if r['until'] is not None:
        until = date.fromisoformat(r['until']) if all_day else datetime.fromisoformat(r['until'])
    rule = Rule(r['freq'], parse(design['start']), design['zone'], r['interval'], tuple(r['byday']), r['count'], until)
    model.add_series(title=design['title'], zone_name=design['zone'], all_day=all_day,
                     duration=timedelta(minutes=design['minutes']), rule=rule,
                     exdates=[parse(b) for b in design['exdates']], rdates=[parse(b) for b in design['rdates']],
                     horizon=date.fromisoformat(design['horizon']) if 'horizon' in design else None)
    return model


def create_times(design: dict) -> Times:
    """The first occurrence, as the create request carries it."""
    if design['kind'] == 'fold':
        start = datetime.fromisoformat(design['single_start'].replace('Z', '+00:00'))
        return Times(False, start, start + timedelta(minutes=design['minutes']))
    if design['all_day']:
        day = date.fromisoformat(design['start'])
        return Times(True, day, day + DAY)
    start = to_instant(datetime.fromisoformat(design['start']), design['zone'])
    return Times(False, start, start + timedelta(minutes=design['minutes']))


# --- changes ------------------------------------------------------------------
