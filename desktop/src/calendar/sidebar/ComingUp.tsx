// "Coming up": the next eight days of events, grouped by day.
import type { LocalDate } from '../time';
import type { FeedEvent } from '../feed';
import { AGENDA_TEXTS, agendaEmptyText, agendaGroups, agendaStatus, agendaTimeLine } from './agenda';
import { dotColors } from './monthGrid';

export interface ComingUpProps {
  buckets: ReadonlyMap<LocalDate, readonly FeedEvent[]>;
  selectedDate: LocalDate;
  today: LocalDate;
  now: number;
  zone: string;
  status: string;
  onSelectDay: (date: LocalDate) => void;
}

export function ComingUp({ buckets, selectedDate, today, now, zone, status, onSelectDay }: ComingUpProps) {
  const groups = agendaGroups(buckets, selectedDate, today);
  return (
    <section className="sidebar-agenda" aria-label="Upcoming events">
      <h2 className="sidebar-section-title">Coming up</h2>
      {groups.length === 0 ? (
        <p className="sidebar-agenda-empty">{agendaEmptyText(status)}</p>
      ) : (
        groups.map((group) => (
          <div key={group.date} className="sidebar-agenda-day">
            <h3 className="sidebar-agenda-heading">
              <span>{group.heading}</span> <span className="sidebar-agenda-date">{group.shortDate}</span>
            </h3>
            <ul>
              {group.events.map((event) => {
                const state = agendaStatus(event, now, today);
                return (
                  <li key={event.id}>
                    <button
                      type="button"
                      className={`sidebar-agenda-row is-${state}`}
                      data-event-id={event.id}
                      onClick={() => onSelectDay(group.date)}
                    >
                      <span className="sidebar-dot" style={{ background: dotColors([event])[0] }} aria-hidden="true" />
                      <span className="sidebar-agenda-text">
                        <span className="sidebar-agenda-time">
                          {agendaTimeLine(event, zone)}
                          {state === 'current' && <span className="sidebar-now">{AGENDA_TEXTS.now}</span>}
                        </span>
                        <span className="sidebar-agenda-title">{event.title}</span>
                        <span className="sidebar-agenda-calendar">{event.calendarName}</span>
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </div>
        ))
      )}
    </section>
  );
}
