// The sidebar's connection notice: the one line that explains why the
// calendar looks the way it does, and a way to connect when nothing is.
import type { ReactNode } from 'react';

export const CONNECT_GOOGLE_TEXT = 'Connect Google Calendar';

/** The first text that has something to say: the change warning, then the connection message, then the status line. */
export function noticeText(changeWarning: string, connectionMessage: string, status: string): string {
  return changeWarning || connectionMessage || status;
}

export interface ConnectionNoticeProps {
  text: string;
  /** A feed has been applied and lists no account. */
  offerConnect: boolean;
  /** Absent where the platform cannot connect accounts: the button is then left out. */
  connect?: () => unknown;
  appleConnect?: ReactNode;
}

export function ConnectionNotice({ text, offerConnect, connect, appleConnect }: ConnectionNoticeProps) {
  return (
    <section className="sidebar-notice">
      <p role="status">{text}</p>
      {offerConnect && (connect || appleConnect) && (
        <div className="sidebar-notice-actions">
          {connect && (
            <button type="button" className="sidebar-connect" onClick={() => void connect()}>
              <span aria-hidden="true">+</span> {CONNECT_GOOGLE_TEXT}
            </button>
          )}
          {appleConnect}
        </div>
      )}
    </section>
  );
}
