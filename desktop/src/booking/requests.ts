// The manager's calls to the service: GET without a body or POST with JSON;
// an answer outside the 200 range fails with its `error`.
import type { ServiceRequest } from '../lib';
import { BOOKING_TEXTS } from './texts';

export const OPTIONS_PATH = '/api/bookings/options';
export const LINKS_PATH = '/api/bookings/links';

export type Answer = Record<string, unknown>;

export async function callJson(request: ServiceRequest, path: string, body?: unknown, signal?: AbortSignal) {
  const init: RequestInit =
    body === undefined
      ? { method: 'GET', signal }
      : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal };
  const response = await request(path, init);
  const parsed: unknown = await response.json();
  const answer = typeof parsed === 'object' && parsed !== null ? (parsed as Answer) : {};
  if (!response.ok) {
    throw new Error(typeof answer.error === 'string' && answer.error ? answer.error : BOOKING_TEXTS.failed);
  }
  return answer;
}

export interface BookingCalendar {
  accountId: string;
  calendarId: string;
  name: string;
  email: string;
  writable: boolean;
  meet: boolean;
}
export interface Span {
  start: string;
  end: string;
}
export interface BookingLink {
  id: string;
  title: string;
  duration_minutes: number;
  active: boolean;
  windows: Span[];
  url: string;
}
export interface Booking {
  id: string;
  title: string;
  guest_name: string;
  start_at: string;
  status: string;
  manageUrl: string;
}
export interface BookingSettings {
  title: string;
  description: string;
  account_id: string;
  calendar_id: string;
  conflict_calendars: { accountId: string; calendarId: string }[];
  duration_minutes: number;
  timezone: string;
  windows: Span[];
  buffer_before: number;
  buffer_after: number;
  notice_minutes: number;
  max_per_day: number | null;
  expires_at: string | null;
  question: string;
}
