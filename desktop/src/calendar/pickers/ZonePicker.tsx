// The calendar time-zone control: a small offset button that opens a
// searchable list of every zone the platform knows.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import type { LocalDate } from '../time';
import { usePopoverDismiss } from './usePopoverDismiss';
import {
  availableZones,
  deviceZone,
  filterZones,
  placeZonePopover,
  zoneDisplayName,
  zoneList,
  zoneOffsetLabel,
  zoneTriggerText,
} from './zoneModel';
import type { PopoverPlacement } from './dateModel';
import './pickers.css';

export const ZONE_PICKER_TEXTS = {
  dialog: 'Calendar timezone',
  heading: 'Your calendar, anywhere',
  intro: 'Events and hours follow this timezone.',
  searchPlaceholder: 'Search city or timezone…',
  searchLabel: 'Search timezones',
  useDevice: 'Use device timezone',
  zones: 'Timezones',
  noMatch: 'No matching timezones.',
} as const;

export interface ZonePickerProps {
  value: string;
  /** Offsets are shown as they are at 12:00 UTC of this day. */
  referenceDate: LocalDate;
  onChange: (zone: string) => void;
}

export function ZonePicker({ value, referenceDate, onChange }: ZonePickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [placement, setPlacement] = useState<PopoverPlacement>({ left: 12, top: 12, maxHeight: 400 });
  const trigger = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const zones = useMemo(() => (open ? zoneList(value, deviceZone(), availableZones()) : []), [open, value]);
  const matches = useMemo(() => filterZones(zones, search), [zones, search]);

  const close = useCallback(() => setOpen(false), []);
  usePopoverDismiss(open, popover, trigger, close);

  useEffect(() => {
    if (open) searchField.current?.focus();
  }, [open]);

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    const rect = trigger.current?.getBoundingClientRect();
    if (rect) setPlacement(placeZonePopover(rect, window.innerWidth, window.innerHeight));
    setSearch('');
    setOpen(true);
  };

  const choose = (zone: string) => {
    onChange(zone);
    setOpen(false);
    trigger.current?.focus();
  };

  const zoneButtons = () => [...(list.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      zoneButtons()[0]?.focus();
    } else if (event.key === 'Enter' && matches.length === 1) {
      event.preventDefault();
      choose(matches[0]!);
    }
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const buttons = zoneButtons();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at === -1) return;
    const next = event.key === 'ArrowDown' ? Math.min(at + 1, buttons.length - 1) : Math.max(at - 1, 0);
    buttons[next]?.focus();
  };

  const onPopoverKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Digits and letters typed here are search text or list moves, never the
    // calendar's view shortcuts.
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      setOpen(false);
      trigger.current?.focus();
    }
  };

  const displayName = zoneDisplayName(value);

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className="zone-picker-trigger"
        aria-label={`Calendar timezone: ${displayName}. Change timezone`}
        title={displayName}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={toggle}
      >
        {zoneTriggerText(value, referenceDate)}
      </button>
      {open &&
        createPortal(
          <div
            ref={popover}
            className="picker-popover zone-picker-popover"
            role="dialog"
            aria-label={ZONE_PICKER_TEXTS.dialog}
            style={{ left: placement.left, top: placement.top, maxHeight: placement.maxHeight }}
            onKeyDown={onPopoverKeyDown}
          >
            <h2 className="zone-picker-heading">{ZONE_PICKER_TEXTS.heading}</h2>
            <p className="zone-picker-intro">{ZONE_PICKER_TEXTS.intro}</p>
            <input
              ref={searchField}
              type="search"
              className="zone-picker-search"
              placeholder={ZONE_PICKER_TEXTS.searchPlaceholder}
              aria-label={ZONE_PICKER_TEXTS.searchLabel}
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              onKeyDown={onSearchKeyDown}
            />
            <button type="button" className="picker-text-button" onClick={() => choose(deviceZone())}>
              {ZONE_PICKER_TEXTS.useDevice}
            </button>
            <div
              ref={list}
              className="zone-picker-list"
              role="group"
              aria-label={ZONE_PICKER_TEXTS.zones}
              onKeyDown={onListKeyDown}
            >
              {matches.map((zone) => (
                <button
                  key={zone}
                  type="button"
                  className="zone-picker-zone"
                  aria-pressed={zone === value}
                  onClick={() => choose(zone)}
                >
                  <span>{zoneDisplayName(zone)}</span>
                  <small>{zoneOffsetLabel(zone, referenceDate)}</small>
                </button>
              ))}
              {matches.length === 0 && <p className="zone-picker-empty">{ZONE_PICKER_TEXTS.noMatch}</p>}
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
