# The occurrences a user sees for the events of one generated case, and what
# each change does to them: an independent model of the service's change
# engine, checked against the real service by change_model_test.py.
#
# A series is a list of slots, one per occurrence it has ever had (rule
# instances, extra dates, deleted ones too). A slot's `base` is where the
# series' rhythm puts it: a wall time in the series' zone (timed) or a date
# (all-day). Wall time becomes an instant with zoneinfo and fold=0: a wall time
# in a DST gap lies the same elapsed time after the offset before the gap, a
# repeated wall time means the first of the two. An occurrence changed on its
# own holds its own title and/or times; it only counts as holding its own value
# while that value differs from the series' one (normalize() keeps it so), which
# is exactly when a series-wide change must leave that field alone.
#
# Recurrence expansion is python-dateutil's, never the service's: COUNT counts
# rule instances (excluded ones included), UNTIL in UTC is compared with each
# instance's instant.
import copy
from dataclasses import dataclass, field
from datetime import date, datetime, time, timedelta, timezone
from typing import Callable, Optional, Union
from zoneinfo import ZoneInfo

from dateutil import rrule as du

UTC = timezone.utc
DAY = timedelta(days=1)

_ZONES: dict = {}


def zone(name: str) -> ZoneInfo:
    if name not in _ZONES:
        _ZONES[name] = ZoneInfo(name)
    return _ZONES[name]


def to_instant(wall: datetime, zone_name: str, fold: int = 0) -> datetime:
    return wall.replace(tzinfo=zone(zone_name), fold=fold).astimezone(UTC)


def to_wall(instant: datetime, zone_name: str) -> datetime:
    return instant.astimezone(zone(zone_name)).replace(tzinfo=None)


def wall_exists(wall: datetime, zone_name: str) -> bool:
    """False for a wall time in a DST gap."""
    return to_wall(to_instant(wall, zone_name), zone_name) == wall


def wall_unique(wall: datetime, zone_name: str) -> bool:
    """True when the wall time exists exactly once (no gap, no repeat)."""
    return wall_exists(wall, zone_name) and to_instant(wall, zone_name, 0) == to_instant(wall, zone_name, 1)


def utc_text(instant: datetime) -> str:
    return instant.astimezone(UTC).strftime('%Y-%m-%dT%H:%M:%SZ')


@dataclass(frozen=True)
class Times:
    """An occurrence's kind and span: aware UTC instants, or dates (end exclusive)."""
    all_day: bool
    start: Union[datetime, date]
    end: Union[datetime, date]

    def texts(self) -> tuple:
        if self.all_day:
            return self.start.isoformat(), self.end.isoformat()
        return utc_text(self.start), utc_text(self.end)

    def day(self) -> date:
        """The day an event is counted on when the feed is read: its start's UTC (or plain) date."""
        return self.start if self.all_day else self.start.astimezone(UTC).date()

    def month(self) -> tuple:
        return self.day().year, self.day().month

    def sort_key(self):
        return self.start.toordinal() * 86400 if self.all_day else self.start.timestamp()


def seen(title: str, times: Times) -> tuple:
    """What the comparison looks at: (title, allDay, start, end)."""
    return (title, times.all_day) + times.texts()


# --- recurrence rules ---------------------------------------------------------

_FREQ = {'DAILY': du.DAILY, 'WEEKLY': du.WEEKLY, 'MONTHLY': du.MONTHLY, 'YEARLY': du.YEARLY}
WEEKDAYS = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU']
_DU_DAYS = [du.MO, du.TU, du.WE, du.TH, du.FR, du.SA, du.SU]


def _weekday(text: str):
    day = _DU_DAYS[WEEKDAYS.index(text[-2:])]
    return day(int(text[:-2])) if len(text) > 2 else day


@dataclass
class Rule:
    """An RRULE in the frame it was created in."""
    freq: str
    dtstart: Union[datetime, date]  # naive wall time or date
    zone: str
    interval: int = 1
    byday: tuple = ()
    count: Optional[int] = None
    until: Union[datetime, date, None] = None  # aware UTC instant, or date for all-day rules

    @property
    def all_day(self) -> bool:
        return not isinstance(self.dtstart, datetime)

    def text(self) -> str:
        parts = ['FREQ=' + self.freq]
        if self.interval != 1:
            parts.append('INTERVAL=%d' % self.interval)
        if self.byday:
            parts.append('BYDAY=' + ','.join(self.byday))
        if self.count is not None:
            parts.append('COUNT=%d' % self.count)
        if self.until is not None:
            parts.append('UNTIL=' + (self.until.strftime('%Y%m%d') if not isinstance(self.until, datetime)
                                     else self.until.astimezone(UTC).strftime('%Y%m%dT%H%M%SZ')))
        return ';'.join(parts)

    def instances(self, count: Optional[int] = None, horizon: Optional[date] = None) -> list:
        """Rule instances in order: the first `count` (else the rule's own COUNT), up to UNTIL,
        or (open rules) up to `horizon`."""
        start = self.dtstart if not self.all_day else datetime.combine(self.dtstart, time())
        options = {'dtstart': start, 'interval': self.interval, 'wkst': du.MO}
        if self.byday:
            options['byweekday'] = [_weekday(d) for d in self.byday]
        limit = count if count is not None else self.count
        found = []
        for wall in du.rrule(_FREQ[self.freq], **options):
            if limit is not None and len(found) >= limit:
                break
            if self.until is not None and count is None:
                if self.all_day and wall.date() > self.until:
                    break
                if not self.all_day and to_instant(wall, self.zone) > self.until:
                    break
            if limit is None and self.until is None and wall.date() > horizon:
                break
            found.append(wall.date() if self.all_day else wall)
        return found


# --- series and single events -------------------------------------------------

@dataclass
class Slot:
    uid: int
    base: Union[datetime, date]
    rule_index: Optional[int]  # index among the creating rule's instances; None for an extra date
    deleted: bool = False
    # Past the series' COUNT after it was lowered: not an occurrence now, but
    # its exclusion still holds should COUNT rise again.
    past_count: bool = False
    own_title: Optional[str] = None
    own_time: Optional[Times] = None

    @property
    def hidden(self) -> bool:
        return self.deleted or self.past_count


@dataclass
class Series:
    zone: str
    all_day: bool
    title: str
    duration: timedelta  # exact elapsed; all-day occurrences always last one day
    rule: Optional[Rule]
    rule_first: int  # the first rule instance this series holds (after a split)
    rule_count: Optional[int]  # what COUNT says for this series, when the rule has one
    slots: list = field(default_factory=list)
    # Wall-time moves applied so far, creating frame → current frame; new rule
    # instances (COUNT raised) go through them too.
    moves: list = field(default_factory=list)

    def rhythm(self, slot: Slot) -> Times:
        if self.all_day:
            return Times(True, slot.base, slot.base + DAY)
        start = to_instant(slot.base, self.zone)
        return Times(False, start, start + self.duration)

    def shown(self, slot: Slot) -> tuple:
        return (slot.own_title if slot.own_title is not None else self.title,
                slot.own_time if slot.own_time is not None else self.rhythm(slot))

    def first(self) -> Slot:
        return min(self.slots, key=lambda s: base_key(s.base))

    def normalize(self) -> None:
        self.slots.sort(key=lambda s: base_key(s.base))
        for slot in self.slots:
            if slot.deleted:
                slot.own_title = slot.own_time = None
                continue
            if slot.own_title == self.title:
                slot.own_title = None
            if slot.own_time == self.rhythm(slot):
                slot.own_time = None


def base_key(base):
    return base if isinstance(base, datetime) else datetime.combine(base, time())


@dataclass
class Single:
    uid: int
    title: str
    times: Times
    deleted: bool = False


class ModelError(Exception):
    """A change the model can't apply (the generator should not have made it)."""


class CaseModel:
    """Every event of one case, as the user sees them."""

    def __init__(self):
        self.series: list = []
        self.singles: list = []
        self._next_uid = 0

    def _uid(self) -> int:
        self._next_uid += 1
        return self._next_uid

    def add_series(self, *, title: str, zone_name: str, all_day: bool, duration: timedelta, rule: Rule,
                   exdates=(), rdates=(), horizon: Optional[date] = None) -> Series:
        series = Series(zone=zone_name, all_day=all_day, title=title, duration=duration, rule=rule,
                        rule_first=0, rule_count=rule.count)
        bases = rule.instances(horizon=horizon)
        for index, base in enumerate(bases):
            series.slots.append(Slot(self._uid(), base, index, deleted=base in exdates))
        for base in rdates:
            if base in bases:
                raise ModelError('an extra date on a rule instance')
            series.slots.append(Slot(self._uid(), base, None))
        series.normalize()
        self.series.append(series)
        return series

    def add_single(self, title: str, times: Times) -> Single:
        single = Single(self._uid(), title, times)
        self.singles.append(single)
        return single

    def copy(self) -> 'CaseModel':
        return copy.deepcopy(self)

    # --- reading ---------------------------------------------------------------

    def locate(self, uid: int):
        """('slot', series, slot) or ('single', single), or None once it is gone."""
        for series in self.series:
            for slot in series.slots:
                if slot.uid == uid:
                    return None if slot.hidden else ('slot', series, slot)
        for single in self.singles:
            if single.uid == uid:
                return None if single.deleted else ('single', single)
        return None

    def shown(self, where) -> tuple:
        if where[0] == 'single':
            return where[1].title, where[1].times
        return where[1].shown(where[2])

    def visible(self) -> list:
        """(uid, title, times) of every occurrence the user sees."""
        found = []
        for series in self.series:
            for slot in series.slots:
                if not slot.hidden:
                    found.append((slot.uid,) + series.shown(slot))
        for single in self.singles:
            if not single.deleted:
                found.append((single.uid, single.title, single.times))
        return found

    # --- changes ---------------------------------------------------------------

    def update(self, uid: int, scope: str, title: str, times: Times, count: Optional[int] = None) -> None:
        where = self.locate(uid)
        if where is None:
            raise ModelError('no such occurrence')
        if where[0] == 'single':
            where[1].title, where[1].times = title, times
            return
        _, series, slot = where
        shown_title, shown_times = series.shown(slot)
        if scope == 'instance':
            slot.own_title, slot.own_time = title, times
            series.normalize()
            return
        if scope == 'following' and slot is not series.first():
            series = self._split(series, slot)
        self._change_series(series, slot, title, times, shown_title, shown_times, count)

    def delete(self, uid: int, scope: str) -> None:
        where = self.locate(uid)
        if where is None:
            raise ModelError('no such occurrence')
        if where[0] == 'single':
            where[1].deleted = True
            return
        _, series, slot = where
        if scope == 'instance':
            slot.deleted = True
        elif scope == 'following' and slot is not series.first():
            self._split(series, slot)
            self.series[-1].slots = []
            self.series.pop()
        else:
            for s in series.slots:
                s.deleted = True
        series.normalize()

    def _split(self, series: Series, at: Slot) -> Series:
        """Ends `series` before `at`; answers the new series holding `at` and every later
        occurrence, their own values reset (deleted ones stay deleted)."""
        key = base_key(at.base)
        before = [s for s in series.slots if base_key(s.base) < key]
        after = [s for s in series.slots if base_key(s.base) >= key]
        rule_before = sum(1 for s in before if s.rule_index is not None)
        later = Series(zone=series.zone, all_day=series.all_day, title=series.title, duration=series.duration,
                       rule=series.rule, rule_first=series.rule_first + rule_before,
                       rule_count=None if series.rule_count is None else series.rule_count - rule_before,
                       slots=after, moves=list(series.moves))
        series.slots = before
        if series.rule_count is not None:
            series.rule_count = rule_before
        for slot in after:
            slot.own_title = slot.own_time = None
        self.series.append(later)
        return later

    def _change_series(self, series: Series, opened: Slot, title: str, times: Times, shown_title: str,
                       shown: Times, count: Optional[int]) -> None:
        """A change of the whole `series` opened from `opened`, which showed
        (shown_title, shown) when the user changed it to (title, times)."""
        move: Optional[Callable] = None
        if times.all_day != shown.all_day:
            if shown.all_day != series.all_day:
                raise ModelError('a kind change opened from an occurrence of the other kind')
            if shown.all_day:
                wall = to_wall(times.start, series.zone)
                days = wall.date() - shown.start
                move = _to_timed(days, wall.time())
                series.all_day = False
                series.duration = times.end - times.start
            else:
                move = _to_all_day(times.start - to_wall(shown.start, series.zone).date())
                series.all_day = True
            for slot in series.slots:
                if slot.own_time is not None and slot is not opened:
                    raise ModelError('a kind change over an occurrence moved on its own')
                slot.own_time = None
        elif times != shown:
            if series.all_day:
                move = _shift(times.start - shown.start)
            else:
                move = _shift(to_wall(times.start, series.zone) - to_wall(shown.start, series.zone))
                series.duration = times.end - times.start
        if move is not None:
            for slot in series.slots:
                slot.base = move(slot.base)
            series.moves.append(move)
        if title != shown_title:
            series.title = title
        if count is not None:
            self._recount(series, count)
        opened.own_title, opened.own_time = title, times
        series.normalize()

    def _recount(self, series: Series, count: int) -> None:
        """The series' COUNT set to `count`: rule instances past it go, new ones join in
        the series' current rhythm; one that went and comes back is still deleted if
        it was."""
        end = series.rule_first + count
        instances = series.rule.instances(count=end)
        present = {s.rule_index: s for s in series.slots if s.rule_index is not None}
        for index in range(series.rule_first, end):
            slot = present.get(index)
            if slot is not None:
                if slot.past_count and (slot.own_title is not None or slot.own_time is not None):
                    raise ModelError('an occurrence with values of its own comes back with a higher COUNT')
                slot.past_count = False
                continue
            base = instances[index]
            for move in series.moves:
                base = move(base)
            if any(s.base == base for s in series.slots):
                raise ModelError('a new rule instance on an extra date')
            series.slots.append(Slot(self._uid(), base, index))
        for slot in series.slots:
            if slot.rule_index is not None and slot.rule_index >= end:
                slot.past_count = True
        series.rule_count = count


def _shift(by: timedelta) -> Callable:
    return lambda base: base + by


def _to_all_day(days: timedelta) -> Callable:
    return lambda base: (base.date() if isinstance(base, datetime) else base) + days


def _to_timed(days: timedelta, at: time) -> Callable:
    return lambda base: datetime.combine((base.date() if isinstance(base, datetime) else base) + days, at)
