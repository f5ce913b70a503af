// The view's clock in its zone: now, today and the minute of the day, and the
// selected date carried over midnight.
import { useEffect, useMemo, useRef, type Dispatch, type SetStateAction } from 'react';
import { toWallTime, type LocalDate } from '../time';
import { useNow } from './useNow';
import { rollOver } from './viewModel';

export function useViewClock(zone: string) {
  const now = useNow();
  const { today, nowMinute } = useMemo(() => {
    const wall = toWallTime(new Date(now).toISOString(), zone);
    return { today: wall.date, nowMinute: wall.minutes };
  }, [now, zone]);
  return { now, today, nowMinute };
}

/** When today changes (midnight, or the zone), the selected date moves with it the way `rollOver` says. */
export function useTodayRollOver(today: LocalDate, setSelectedDate: Dispatch<SetStateAction<LocalDate>>): void {
  const previousToday = useRef(today);
  useEffect(() => {
    const before = previousToday.current;
    if (before === today) return;
    previousToday.current = today;
    setSelectedDate((selected) => rollOver(selected, before, today));
  }, [today, setSelectedDate]);
}
