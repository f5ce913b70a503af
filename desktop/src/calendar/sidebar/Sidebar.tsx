// The sidebar beside the calendar grid: the month overview, the task list,
// "Coming up" and the connection notice. It holds no feed state of its own;
// everything it shows comes from the calendar view.
import { memo, useMemo, type ReactNode } from 'react';
import { bucketByDay, connectedAccounts, type FeedAccount, type FeedEvent } from '../feed';
import type { LocalDate } from '../time';
import { ComingUp } from './ComingUp';
import { ConnectionNotice, noticeText } from './ConnectionNotice';
import { MonthGrid } from './MonthGrid';
import { overviewRange } from './monthGrid';
import './sidebar.css';

export const SIDEBAR_LABEL = 'Calendar overview and upcoming events';

export interface SidebarProps {
  open: boolean;
  /** Given when the workspace lets the user close the sidebar. */
  onClose?: () => void;
  selectedDate: LocalDate;
  onSelectDate: (date: LocalDate) => void;
  /** Select the date and the `Day` mode. */
  onSelectDay: (date: LocalDate) => void;
  /** Today in the calendar zone. */
  today: LocalDate;
  /** The view's clock, in milliseconds since 1970. */
  now: number;
  zone: string;
  events: readonly FeedEvent[];
  accounts: readonly FeedAccount[];
  /** A feed has been applied (from the service or the snapshot). */
  hasFeed: boolean;
  status: string;
  changeWarning: string;
  connectionMessage: string;
  settingsOpen: boolean;
  offersAccountSettings: boolean;
  /**
   * Starts a Google connection; failures are reported by the transport as the
   * connection message. Without it no connect button is offered.
   */
  connect?: () => void | Promise<void>;
  taskStorageKey: string;
  taskSection?: ReactNode;
  /** The Apple Calendar connection form, offered beside "Connect Google Calendar". */
  appleConnect?: ReactNode;
}

/** Memoised: the view re-renders at every step of a drag, the sidebar only when its inputs change. */
export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const { open, selectedDate, today, zone, events } = props;
  // Keyed on the range, not the selected date: moving a week within a month
  // (a swipe) keeps the same range, and bucketing a whole feed again would be
  // the dearest part of the switch.
  const { from, to } = overviewRange(selectedDate);
  const buckets = useMemo(() => bucketByDay(events, from, to, zone), [events, from, to, zone]);

  const notice = noticeText(props.changeWarning, props.connectionMessage, props.status);
  const showNotice = props.offersAccountSettings && !props.settingsOpen && notice !== '';

  return (
    <aside
      className={`calendar-sidebar${open ? '' : ' is-closed'}`}
      aria-label={SIDEBAR_LABEL}
      aria-hidden={open ? undefined : true}
      inert={!open}
    >
      <MonthGrid
        selectedDate={selectedDate}
        today={today}
        buckets={buckets}
        taskStorageKey={props.taskStorageKey}
        onSelectDate={props.onSelectDate}
        onClose={props.onClose}
      />
      {props.taskSection}
      <ComingUp
        buckets={buckets}
        selectedDate={selectedDate}
        today={today}
        now={props.now}
        zone={zone}
        status={props.status}
        onSelectDay={props.onSelectDay}
      />
      {showNotice && (
        <ConnectionNotice
          text={notice}
          offerConnect={props.hasFeed && connectedAccounts(props.accounts).length === 0}
          connect={props.connect}
          appleConnect={props.appleConnect}
        />
      )}
    </aside>
  );
});
