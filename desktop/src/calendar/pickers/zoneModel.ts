// Pure rules of the time-zone picker: the zone list, its names and offsets,
// filtering and the popover's placement.
import type { LocalDate } from '../time';
import type { PopoverPlacement, TriggerRect } from './dateModel';
import { FALLBACK_ZONES } from './fallbackZones';

/** "America/North_Dakota/New_Salem" → "America / North Dakota / New Salem". */
export function zoneDisplayName(zone: string): string {
  return zone.replaceAll('_', ' ').replaceAll('/', ' / ');
}

export function deviceZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    // An engine without zone support still has UTC.
    return 'UTC';
  }
}

/** Whether a formatter can be made for the zone; unknown names throw RangeError. */
export function isZoneAccepted(zone: string): boolean {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

type ZoneLister = () => readonly string[];

const platformZones: ZoneLister = () => Intl.supportedValuesOf('timeZone');

/** Every zone the platform can list, or the accepted part of the built-in list. */
export function availableZones(list: ZoneLister = platformZones): string[] {
  try {
    const zones = list();
    if (zones.length > 0) return [...zones];
  } catch {
    // Older engines lack supportedValuesOf; the built-in list stands in.
  }
  return FALLBACK_ZONES.filter(isZoneAccepted);
}

/** UTC, the device zone, the current value and all available zones, distinct and sorted. */
export function zoneList(value: string, device: string, available: readonly string[]): string[] {
  return [...new Set(['UTC', device, value, ...available])].sort();
}

export function filterZones(zones: readonly string[], search: string): string[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...zones];
  return zones.filter((zone) => zoneDisplayName(zone).toLowerCase().includes(needle));
}

// One formatter per zone; the full list is a few hundred entries at most.
const offsetFormatters = new Map<string, Intl.DateTimeFormat>();

/** Short offset name (GMT+1, GMT-5, GMT+5:30, GMT) at 12:00 UTC of the date, or the zone name. */
export function zoneOffsetLabel(zone: string, referenceDate: LocalDate): string {
  try {
    let formatter = offsetFormatters.get(zone);
    if (!formatter) {
      formatter = new Intl.DateTimeFormat('en-US', { timeZone: zone, timeZoneName: 'shortOffset' });
      offsetFormatters.set(zone, formatter);
    }
    const part = formatter
      .formatToParts(new Date(`${referenceDate}T12:00:00.000Z`))
      .find((p) => p.type === 'timeZoneName');
    if (!part?.value) return zone;
    // Some ICU versions write a zero offset as "GMT+0"; others as "GMT".
    // One spelling keeps the trigger stable across engines.
    return /^GMT[+-]0(?::00)?$/.test(part.value) ? 'GMT' : part.value;
  } catch {
    return zone;
  }
}

/** The trigger's text: the offset with its first "GMT" written as "UTC". */
export function zoneTriggerText(zone: string, referenceDate: LocalDate): string {
  return zoneOffsetLabel(zone, referenceDate).replace('GMT', 'UTC');
}

export function placeZonePopover(trigger: TriggerRect, windowWidth: number, windowHeight: number): PopoverPlacement {
  return {
    left: Math.max(12, Math.min(trigger.left, windowWidth - 332)),
    top: Math.min(trigger.bottom + 8, windowHeight - 180),
    maxHeight: Math.max(0, Math.min(400, windowHeight - trigger.bottom - 20)),
  };
}
