#!/usr/bin/env python3
"""Changes to a Google Calendar account while Google's Calendar API can't be
reached, and writes whose answers are lost, against the local stand-in for
Google's servers (google_standin.py; Google can't be reached from a test).

A change that can't reach Google is in the calendar at once, waits in the
service's store, is named in the feed's errors, and is sent once Google
answers again; sending it twice makes no second event (a new event's id is
chosen by the service, so a second insert meets the first: 409 duplicate),
and a change that meets a newer copy on Google keeps both and says so.

    google_outbox_standin_test.py --service build/plumdial-service
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import google_standin_test as base  # noqa: E402
from google_standin_test import BERLIN, EMAIL, StandInCase, timed, titled  # noqa: E402

WAITING = 'Google Calendar can’t be reached; {} will be sent when it can.'


def waiting(count):
    return WAITING.format('1 change' if count == 1 else f'{count} changes')


class GoogleOutboxAgainstStandIn(StandInCase):
    def setup_account(self, name, *events, sync_interval=1):
        google = self.standin()
        made = [google.put_event(EMAIL, event) for event in events]
        service = self.service(google, sync_interval=sync_interval)
        token = service.sign_up(name)
        account = self.connected(google, service, token)
        calendar = self.first_calendar(service, token, account)
        change = {'accountId': account, 'calendarId': calendar, 'timeZone': BERLIN, 'allDay': False}
        return google, service, token, change, made

    def inserts(self, google):
        return google.requests('POST', r'/events$')

    def test_changes_made_while_google_is_down_wait_and_are_sent_when_it_answers(self):
        for outage in ('no-answer', '503'):
            with self.subTest(outage=outage):
                self.changes_while_down(outage)

    def changes_while_down(self, outage):
        google, service, token, base_change, _ = self.setup_account(
            'down-' + outage, {'summary': 'To move', **timed('2026-10-14T09:00:00+02:00', '2026-10-14T10:00:00+02:00')},
            {'summary': 'To delete', **timed('2026-10-15T09:00:00+02:00', '2026-10-15T10:00:00+02:00')})
        feed = service.feed(token)
        to_move, to_delete = titled(feed, 'To move')[0], titled(feed, 'To delete')[0]
        google.down = outage

        status, made = service.change(token, dict(base_change, action='create', eventId='', title='Made offline',
                                                  requestId='req-offline', start='2026-10-16T10:00:00.000Z',
                                                  end='2026-10-16T11:00:00.000Z'))
        self.assertEqual(status, 200, made)
        self.assertEqual(service.feed(token)['errors'], [waiting(1)])
        status, moved = service.change(token, dict(base_change, action='update', eventId=to_move['googleEventId'],
                                                   etag=to_move['etag'], title='Moved offline',
                                                   start='2026-10-14T12:00:00.000Z', end='2026-10-14T13:00:00.000Z'))
        self.assertEqual(status, 200, moved)
        status, deleted = service.change(token, dict(base_change, action='delete', eventId=to_delete['googleEventId'],
                                                     etag=to_delete['etag'], title='To delete',
                                                     start='2026-10-15T07:00:00.000Z', end='2026-10-15T08:00:00.000Z'))
        self.assertEqual(status, 200, deleted)
        # The new event again, behind its own waiting change.
        status, again = service.change(token, dict(base_change, action='update', eventId=made['eventId'],
                                                   etag=made['etag'], title='Made offline again',
                                                   start='2026-10-16T10:00:00.000Z', end='2026-10-16T11:00:00.000Z'))
        self.assertEqual(status, 200, again)

        # Syncs run meanwhile (every second) and fail: one sentence says why.
        time.sleep(1.5)
        feed = service.feed(token)
        self.assertEqual(feed['errors'], [waiting(4)])
        self.assertEqual(sorted(e['title'] for e in feed['events']), ['Made offline again', 'Moved offline'])
        self.assertEqual(sorted(e['summary'] for e in google.live_events(EMAIL)), ['To delete', 'To move'])

        google.down = None
        self.wait_for('the waiting changes sent', lambda: not service.feed(token)['errors'], service=service)
        there = sorted(e['summary'] for e in google.live_events(EMAIL))
        self.assertEqual(there, ['Made offline again', 'Moved offline'])
        self.assertEqual(google.find(EMAIL, 'Moved offline')['start']['dateTime'], '2026-10-14T14:00:00+02:00')
        feed = service.feed(token)
        self.assertEqual(sorted(e['title'] for e in feed['events']), ['Made offline again', 'Moved offline'])
        # The event made offline is the one Google holds, under the id the first answer gave.
        self.assertEqual([e['googleEventId'] for e in titled(feed, 'Made offline again')], [made['eventId']])

    def test_a_create_whose_answer_is_lost_is_inserted_once_under_the_id_the_service_chose(self):
        # Lost, then Google is back at once (the answer is read back), or down
        # for a while (the insert waits and is sent again: 409 duplicate).
        for then_down in (False, True):
            with self.subTest(then_down=then_down):
                google, service, token, base_change, _ = self.setup_account(f'lost-{then_down}')
                body = dict(base_change, action='create', eventId='', title='Lost answer',
                            requestId=f'req-lost-{then_down}', start='2026-10-14T10:00:00.000Z',
                            end='2026-10-14T11:00:00.000Z')
                google.lose_write_answers(1, then_down=then_down)
                first = service.change(token, body)
                self.assertEqual(first[0], 200, first)
                if then_down:
                    self.assertEqual(service.feed(token)['errors'], [waiting(1)])
                    google.down = None
                self.wait_for('nothing waiting', lambda: not service.feed(token)['errors'], service=service)
                # The client retries (its own answer may have been lost): the same
                # event, as the mirror holds it now (a sync may have read it since).
                status, retried = service.change(token, body)
                self.assertEqual(status, 200, retried)
                self.assertEqual(retried['eventId'], first[1]['eventId'])
                held = [e for e in google.live_events(EMAIL) if e['summary'] == 'Lost answer']
                self.assertEqual(len(held), 1, held)
                sent = self.inserts(google)
                self.assertEqual(len(sent), 2 if then_down else 1, sent)
                shown = titled(service.feed(token), 'Lost answer')
                self.assertEqual([(e['googleEventId'], e['etag']) for e in shown],
                                 [(retried['eventId'], retried['etag'])])
                # Inserted under an id of the service's choosing, the same each time.
                self.assertRegex(held[0]['id'], r'^[0-9a-f]{64}$')

    def test_a_waiting_change_that_meets_a_change_on_google_keeps_both_and_says_so(self):
        cases = {
            'update': ('Review (here)', ['Review (here)', 'Review (there)'],
                       '“Review (here)” was changed on Google Calendar while your change waited, so both versions '
                       'are kept.'),
            'delete': ('Review', ['Review (there)'],
                       '“Review” was changed on Google Calendar before your deletion reached it, so it was kept.'),
        }
        for action, (title, after, notice) in cases.items():
            with self.subTest(action=action):
                google, service, token, base_change, made = self.setup_account(
                    'both-' + action, {'summary': 'Review', **timed('2026-10-14T09:00:00+02:00',
                                                                    '2026-10-14T10:00:00+02:00')})
                shown = titled(service.feed(token), 'Review')[0]
                google.down = 'no-answer'
                status, answer = service.change(token, dict(base_change, action=action,
                                                            eventId=shown['googleEventId'], etag=shown['etag'],
                                                            title=title, start='2026-10-14T05:00:00.000Z',
                                                            end='2026-10-14T06:00:00.000Z'))
                self.assertEqual(status, 200, answer)
                google.put_event(EMAIL, dict(made[0], summary='Review (there)',
                                             **timed('2026-10-14T15:00:00+02:00', '2026-10-14T16:00:00+02:00')))
                google.down = None

                def settled():
                    feed = service.feed(token)
                    return feed if sorted(e['title'] for e in feed['events']) == after and feed['errors'] else None
                feed = self.wait_for('both sides in the feed', settled, service=service)
                self.assertEqual(feed['errors'], [notice])
                self.assertEqual(sorted(e['summary'] for e in google.live_events(EMAIL)), after)
                # Every write of the waiting change was guarded by the etag it started from.
                writes = google.requests('PATCH' if action == 'update' else 'DELETE', '/events/' + made[0]['id'])
                self.assertTrue(writes)
                self.assertEqual({w[2].get('If-Match') for w in writes}, {made[0]['etag']})


def main():
    base.main()


if __name__ == '__main__':
    main()
