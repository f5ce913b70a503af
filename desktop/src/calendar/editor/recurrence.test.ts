import { describe, expect, it } from 'vitest';
import {
  RECURRENCE_TEXTS,
  endingChanges,
  isRepeatLocked,
  lastDayFromUntil,
  monthlyChanges,
  rewriteRule,
  ruleParts,
  toggleWeekday,
  untilValue,
  validateRecurrenceRules,
  weeklyDays,
  type RulePart,
} from './recurrence';

describe('rewriteRule', () => {
  const cases: { name: string; rules: string[] | undefined; changes: RulePart[]; expected: string[] }[] = [
    {
      name: 'Weekly for a plain event',
      rules: undefined,
      changes: [['FREQ', 'WEEKLY']],
      expected: ['RRULE:FREQ=WEEKLY;INTERVAL=1'],
    },
    {
      name: 'then an ending after a number of events',
      rules: ['RRULE:FREQ=WEEKLY;INTERVAL=1'],
      changes: [
        ['COUNT', '10'],
        ['UNTIL', ''],
      ],
      expected: ['RRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=10'],
    },
    {
      name: 'then Monthly keeps interval and count',
      rules: ['RRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=10'],
      changes: [['FREQ', 'MONTHLY']],
      expected: ['RRULE:FREQ=MONTHLY;INTERVAL=1;COUNT=10'],
    },
    {
      name: 'a new frequency drops BYDAY but keeps INTERVAL, UNTIL and the extra lines',
      rules: ['RRULE:FREQ=WEEKLY;BYDAY=MO,FR;INTERVAL=2;UNTIL=20270112', 'EXDATE:20261019', 'RDATE:20261101'],
      changes: [['FREQ', 'MONTHLY']],
      expected: ['RRULE:FREQ=MONTHLY;INTERVAL=2;UNTIL=20270112', 'EXDATE:20261019', 'RDATE:20261101'],
    },
    {
      name: 'Never removes the rule with its EXDATE and RDATE lines',
      rules: ['RRULE:FREQ=DAILY;INTERVAL=1', 'EXDATE:20261019', 'RDATE:20261101'],
      changes: [['FREQ', '']],
      expected: [],
    },
    {
      name: 'a part keeps its place, unknown parts ride along',
      rules: ['RRULE:FREQ=MONTHLY;BYSETPOS=-1;BYDAY=FR;INTERVAL=1'],
      changes: [
        ['INTERVAL', '3'],
        ['COUNT', '10'],
      ],
      expected: ['RRULE:FREQ=MONTHLY;BYSETPOS=-1;BYDAY=FR;INTERVAL=3;COUNT=10'],
    },
    {
      name: 'an emptied part is removed; empty pieces of the old line vanish',
      rules: ['RRULE:FREQ=DAILY;;INTERVAL=4;COUNT=3;'],
      changes: [['INTERVAL', '']],
      expected: ['RRULE:FREQ=DAILY;COUNT=3'],
    },
    {
      name: 'further RRULE lines are dropped, the others keep their order',
      rules: ['EXDATE:20261019', 'RRULE:FREQ=DAILY', 'RRULE:FREQ=WEEKLY', 'RDATE:20261101'],
      changes: [['COUNT', '5']],
      expected: ['RRULE:FREQ=DAILY;COUNT=5', 'EXDATE:20261019', 'RDATE:20261101'],
    },
  ];
  it.each(cases)('$name', ({ rules, changes, expected }) => {
    expect(rewriteRule(rules, changes)).toEqual(expected);
  });

  it('reads only the first RRULE line, as written', () => {
    expect(ruleParts(['EXDATE:1', 'RRULE:FREQ=WEEKLY;wkst=MO', 'RRULE:FREQ=DAILY'])).toEqual([
      ['FREQ', 'WEEKLY'],
      ['wkst', 'MO'],
    ]);
  });
});

describe('weekly days', () => {
  // 2026-10-14 is a Wednesday.
  it('start from the event weekday and never leave the rule without a day', () => {
    const weekly = ['RRULE:FREQ=WEEKLY;INTERVAL=1'];
    expect(weeklyDays(ruleParts(weekly), '2026-10-14')).toEqual(['WE']);
    const withFriday = toggleWeekday(weekly, 'FR', '2026-10-14');
    expect(withFriday).toEqual(['RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=WE,FR']);
    const fridayOnly = toggleWeekday(withFriday, 'WE', '2026-10-14');
    expect(fridayOnly).toEqual(['RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=FR']);
    expect(toggleWeekday(fridayOnly, 'FR', '2026-10-14')).toEqual(fridayOnly);
  });
});

describe('monthly pattern', () => {
  it.each([
    {
      date: '2026-10-14',
      pattern: 'weekday',
      expected: [
        ['BYDAY', '2WE'],
        ['BYMONTHDAY', ''],
      ],
    },
    {
      date: '2026-10-30',
      pattern: 'weekday',
      expected: [
        ['BYDAY', '5FR'],
        ['BYMONTHDAY', ''],
      ],
    },
    {
      date: '2026-10-29',
      pattern: 'weekday',
      expected: [
        ['BYDAY', '5TH'],
        ['BYMONTHDAY', ''],
      ],
    },
    {
      date: '2026-10-07',
      pattern: 'weekday',
      expected: [
        ['BYDAY', '1WE'],
        ['BYMONTHDAY', ''],
      ],
    },
    {
      date: '2026-10-05',
      pattern: 'date',
      expected: [
        ['BYMONTHDAY', '5'],
        ['BYDAY', ''],
      ],
    },
  ] as const)('$pattern on $date', ({ date, pattern, expected }) => {
    expect(monthlyChanges(pattern, date)).toEqual(expected);
  });

  it('switching to the date pattern replaces BYDAY', () => {
    const weekday = rewriteRule(['RRULE:FREQ=MONTHLY;INTERVAL=1'], monthlyChanges('weekday', '2026-10-30'));
    expect(weekday).toEqual(['RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR']);
    expect(rewriteRule(weekday, monthlyChanges('date', '2026-10-30'))).toEqual([
      'RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=30',
    ]);
  });
});

describe('repeat end', () => {
  // Africa/Cairo and Europe/Helsinki are two hours ahead of UTC in January.
  it.each([
    { day: '2027-01-12', allDay: false, zone: 'Europe/Helsinki', value: '20270112T215959Z', error: '' },
    { day: '2027-01-12', allDay: true, zone: 'Europe/Helsinki', value: '20270112', error: '' },
    { day: '2026-10-14', allDay: false, zone: 'America/New_York', value: '20261015T035959Z', error: '' },
    { day: '2027-01-12', allDay: false, zone: 'Mars/Olympus', value: '', error: 'Choose a valid time zone first.' },
  ])('last day $day in $zone (all-day $allDay)', ({ day, allDay, zone, value, error }) => {
    expect(untilValue(day, allDay, zone)).toEqual({ value, error });
  });

  it.each([
    { until: '20270112T215959Z', zone: 'Europe/Helsinki', shown: '2027-01-12' },
    { until: '20270112T215959Z', zone: 'UTC', shown: '2027-01-12' },
    { until: '20270112T230000Z', zone: 'Europe/Helsinki', shown: '2027-01-13' },
    { until: '20270112', zone: 'Mars/Olympus', shown: '2027-01-12' },
    { until: '20270112T215959Z', zone: 'Mars/Olympus', shown: '' },
    { until: '2027-01-12', zone: 'UTC', shown: '' },
  ])('UNTIL $until shows $shown in $zone', ({ until, zone, shown }) => {
    expect(lastDayFromUntil(until, zone)).toBe(shown);
  });

  it('On a date writes the end 90 days after the event; Never removes COUNT and UNTIL', () => {
    const weekly = ['RRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=10'];
    const onDate = rewriteRule(weekly, endingChanges('date', untilValue('2027-01-12', false, 'Africa/Cairo')));
    expect(onDate).toEqual(['RRULE:FREQ=WEEKLY;INTERVAL=1;UNTIL=20270112T215959Z']);
    expect(rewriteRule(onDate, endingChanges('never', { value: '', error: '' }))).toEqual([
      'RRULE:FREQ=WEEKLY;INTERVAL=1',
    ]);
  });
});

describe('validateRecurrenceRules', () => {
  const { invalidLine, invalidRule } = RECURRENCE_TEXTS;
  it.each([
    { name: 'an empty list', lines: [], expected: null },
    {
      name: 'a weekly rule with days, exclusions and extra dates',
      lines: [
        'RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4',
        'EXDATE;TZID=Europe/Berlin:20261021T090000',
        'RDATE;VALUE=DATE:20261101',
      ],
      expected: null,
    },
    {
      name: 'a monthly fifth Friday with BYSETPOS',
      lines: ['RRULE:FREQ=MONTHLY;BYDAY=5FR;BYSETPOS=-1;INTERVAL=1000'],
      expected: null,
    },
    { name: 'a DTSTART line', lines: ['DTSTART:20261014T090000Z', 'RRULE:FREQ=DAILY'], expected: invalidLine },
    { name: 'lower-case names', lines: ['rrule:FREQ=DAILY'], expected: invalidLine },
    { name: 'an empty value', lines: ['EXDATE:'], expected: invalidLine },
    {
      name: 'an unknown date parameter, in the parser’s words',
      lines: ['EXDATE;X=a:20261021'],
      expected: 'unsupported RDATE/EXDATE parm: X=a',
    },
    { name: 'an EXDATE without a colon', lines: ['EXDATE;VALUE=DATE'], expected: invalidLine },
    { name: 'a line break inside a line', lines: ['RRULE:FREQ=DAILY\nCOUNT=2'], expected: invalidLine },
    {
      name: 'a line over 2048 characters',
      lines: [`RRULE:FREQ=DAILY;X-PAD=${'a'.repeat(2030)}`],
      expected: invalidLine,
    },
    {
      name: 'more than 30 lines',
      lines: ['RRULE:FREQ=DAILY', ...Array.from({ length: 30 }, () => 'EXDATE:20261021')],
      expected: invalidLine,
    },
    { name: 'an hourly rule', lines: ['RRULE:FREQ=HOURLY'], expected: invalidRule },
    { name: 'no frequency', lines: ['RRULE:INTERVAL=2'], expected: invalidRule },
    { name: 'a non-numeric interval', lines: ['RRULE:FREQ=DAILY;INTERVAL=x'], expected: invalidRule },
    { name: 'interval 0', lines: ['RRULE:FREQ=DAILY;INTERVAL=0'], expected: invalidRule },
    { name: 'interval 1001', lines: ['RRULE:FREQ=DAILY;INTERVAL=1001'], expected: invalidRule },
    { name: 'count 10001', lines: ['RRULE:FREQ=DAILY;COUNT=10001'], expected: invalidRule },
    { name: 'count abc', lines: ['RRULE:FREQ=DAILY;COUNT=abc'], expected: invalidRule },
    { name: 'both COUNT and UNTIL', lines: ['RRULE:FREQ=DAILY;COUNT=3;UNTIL=20270101'], expected: invalidRule },
    {
      name: 'an unknown part, in the parser’s words',
      lines: ['RRULE:FREQ=DAILY;FOO=1'],
      expected: "Unknown RRULE property 'FOO'",
    },
    {
      name: 'an unreadable UNTIL, in the parser’s words',
      lines: ['RRULE:FREQ=DAILY;UNTIL=soon'],
      expected: 'Invalid UNTIL value: soon',
    },
    {
      name: 'a parser crash falls back to the generic sentence',
      lines: ['RRULE:FREQ=WEEKLY;BYDAY=XX'],
      expected: 'Invalid repeat rule.',
    },
  ])('$name', ({ lines, expected }) => {
    expect(validateRecurrenceRules(lines)).toBe(expected);
  });
});

describe('isRepeatLocked', () => {
  it.each([
    { id: undefined, scope: undefined, locked: false },
    { id: 'series-1', scope: undefined, locked: true },
    { id: 'series-1', scope: 'instance', locked: true },
    { id: 'series-1', scope: 'series', locked: false },
    { id: 'series-1', scope: 'following', locked: false },
  ] as const)('occurrence $id with scope $scope', ({ id, scope, locked }) => {
    expect(isRepeatLocked(id, scope)).toBe(locked);
  });
});
