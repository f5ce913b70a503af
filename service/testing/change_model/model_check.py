# Worked examples of the change engine's rules, run against the model before
# every run: a model that drifted from the rules would otherwise report its own
# faults as the service's.
from datetime import date, datetime, timedelta

from model import UTC, CaseModel, Rule, Times, to_instant, utc_text

BERLIN = 'Europe/Berlin'


def _z(text: str) -> datetime:
    return datetime.fromisoformat(text.replace('Z', '+00:00'))


def _daily(model: CaseModel, count: int, **extra):
    rule = Rule('DAILY', datetime(2027, 5, 3, 9, 0), BERLIN, count=count)
    return model.add_series(title='Standup', zone_name=BERLIN, all_day=False, duration=timedelta(hours=1), rule=rule,
                            **extra)


def _starts(model: CaseModel) -> list:
    return sorted((utc_text(t.start) if not t.all_day else t.start.isoformat(), title)
                  for _, title, t in model.visible())


def _timed(start: str, minutes: int = 60) -> Times:
    return Times(False, _z(start), _z(start) + timedelta(minutes=minutes))


def self_check() -> None:
    # Wall time → instant: a gap wall time lies after the offset before the
    # gap; a repeated one is the first.
    assert to_instant(datetime(2027, 3, 28, 2, 30), BERLIN) == _z('2027-03-28T01:30:00Z')
    assert to_instant(datetime(2027, 10, 31, 2, 30), BERLIN) == _z('2027-10-31T00:30:00Z')

    # COUNT counts excluded instances; UNTIL is compared as an instant.
    model = CaseModel()
    _daily(model, 5, exdates=[datetime(2027, 5, 4, 9, 0)])
    assert len(model.visible()) == 4
    until = Rule('DAILY', datetime(2027, 5, 3, 9, 0), BERLIN, until=_z('2027-05-05T07:00:00Z'))
    assert len(until.instances()) == 3
    until.until = _z('2027-05-05T06:59:00Z')
    assert len(until.instances()) == 2

    # Series time change from the first occurrence: an occurrence moved on its
    # own keeps its instant, the rest move by Δ; own titles stay.
    model = CaseModel()
    series = _daily(model, 4)
    uids = [s.uid for s in series.slots]
    model.update(uids[2], 'instance', 'Moved', _timed('2027-05-05T09:00:00Z'))
    model.update(uids[0], 'series', 'Renamed', _timed('2027-05-03T08:00:00Z', 30))
    assert _starts(model) == [('2027-05-03T08:00:00Z', 'Renamed'), ('2027-05-04T08:00:00Z', 'Renamed'),
                              ('2027-05-05T09:00:00Z', 'Moved'), ('2027-05-06T08:00:00Z', 'Renamed')]
    assert {utc_text(t.end) for _, _, t in model.visible()} >= {'2027-05-04T08:30:00Z', '2027-05-05T10:00:00Z'}

    # "Following": earlier occurrences keep everything, later exceptions are
    # reset to the new series' values; O ends with the request's values.
    model = CaseModel()
    series = _daily(model, 4)
    uids = [s.uid for s in series.slots]
    model.update(uids[0], 'instance', 'Early', _timed('2027-05-03T06:00:00Z'))
    model.update(uids[3], 'instance', 'Late', _timed('2027-05-06T12:00:00Z'))
    model.update(uids[1], 'following', 'Split', _timed('2027-05-04T08:00:00Z'))
    assert _starts(model) == [('2027-05-03T06:00:00Z', 'Early'), ('2027-05-04T08:00:00Z', 'Split'),
                              ('2027-05-05T08:00:00Z', 'Split'), ('2027-05-06T08:00:00Z', 'Split')]

    # Series kind change: each occurrence goes all-day on its own date + Δ;
    # deleted ones stay deleted.
    model = CaseModel()
    series = _daily(model, 3, exdates=[datetime(2027, 5, 4, 9, 0)])
    first = series.slots[0].uid
    model.update(first, 'series', 'Standup', Times(True, date(2027, 5, 4), date(2027, 5, 5)))
    assert _starts(model) == [('2027-05-04', 'Standup'), ('2027-05-06', 'Standup')]

    # A new COUNT with a time change: new instances follow the moved rhythm,
    # excluded ones stay excluded.
    model = CaseModel()
    series = _daily(model, 3, exdates=[datetime(2027, 5, 4, 9, 0)])
    model.update(series.slots[0].uid, 'series', 'Standup', _timed('2027-05-03T08:00:00Z'), count=5)
    assert [s for s, _ in _starts(model)] == ['2027-05-03T08:00:00Z', '2027-05-05T08:00:00Z',
                                              '2027-05-06T08:00:00Z', '2027-05-07T08:00:00Z']

    # COUNT lowered past an excluded instance and raised again: it stays excluded.
    model = CaseModel()
    series = _daily(model, 4, exdates=[datetime(2027, 5, 6, 9, 0)])
    first = series.slots[0].uid
    model.update(first, 'series', 'Standup', _timed('2027-05-03T07:00:00Z'), count=3)
    model.update(first, 'series', 'Standup', _timed('2027-05-03T07:00:00Z'), count=5)
    assert [s for s, _ in _starts(model)] == ['2027-05-03T07:00:00Z', '2027-05-04T07:00:00Z',
                                              '2027-05-05T07:00:00Z', '2027-05-07T07:00:00Z']

    # A single event's instants are its own: the second 02:30 stays the second.
    model = CaseModel()
    second = to_instant(datetime(2027, 10, 31, 2, 30), BERLIN, fold=1)
    single = model.add_single('Night', Times(False, second, second + timedelta(minutes=30)))
    model.update(single.uid, 'series', 'Night shift', single.times)
    assert _starts(model) == [('2027-10-31T01:30:00Z', 'Night shift')]
    assert second == datetime(2027, 10, 31, 1, 30, tzinfo=UTC)


if __name__ == '__main__':
    self_check()
    print('the model follows its worked examples')
