#!/usr/bin/env python3
"""One user's slow calendar server against the real service and Radicale.

Ann's account reaches Radicale through a stand-in that holds every listing
(PROPFIND, REPORT) while the test says so — a server that stops answering in
the middle of a sync. Bo's account talks to Radicale directly. While Ann's
sync is held, Bo's sync and Bo's change go through, and so does a change to
Ann's own calendar; a service killed while it is held (a kill, not a crash)
syncs Ann's account again when it comes back, however often that happens.

    caldav_fairness_test.py --service build/plumdial-service
"""
import argparse
import pathlib
import sys
import threading
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import caldav_test  # noqa: E402
from caldav_test import USER, CalDavCase, Dav, events_titled, vcalendar, vevent  # noqa: E402
from caldav_quirk_proxy import QuirkProxy  # noqa: E402
from caldav_quirks_test import OTHER_PASSWORD, OTHER_USER, OtherDav, TwoUserRadicale  # noqa: E402

STOPPED = ('Plumdial stopped syncing {} because something its calendar server sent couldn’t be read. Remove the '
           'account, or connect it again to try once more.')


class StallingProxy(QuirkProxy):
    """Passes everything on, but holds listings while `stalling` is set, until released."""

    def __init__(self, upstream_port):
        super().__init__(upstream_port)
        self.stalling = False
        self.released = threading.Event()
        self.changed = threading.Condition()
        self.held = 0      # listings held so far
        self.let_go = 0    # of those, answered
        self.seen = 0      # requests of any kind

    def handle(self, handler):
        with self.changed:
            self.seen += 1
            stall = self.stalling and handler.command in ('PROPFIND', 'REPORT')
            if stall:
                self.held += 1
                self.changed.notify_all()
        if stall:
            self.released.wait(60)
        super().handle(handler)
        if stall:
            with self.changed:
                self.let_go += 1
                self.changed.notify_all()

    def wait_held(self, timeout=20):
        with self.changed:
            return self.changed.wait_for(lambda: self.held > 0, timeout)

    def release(self):
        self.stalling = False
        self.released.set()


class SlowServer(CalDavCase):
    def setUp(self):
        self.radicale = self.server(TwoUserRadicale)
        self.ann_dav = Dav(self.radicale)
        self.ann_calendar = self.ann_dav.make_calendar('work', 'Work', '#FF8800FF')
        self.bo_dav = OtherDav(self.radicale)
        self.bo_calendar = self.bo_dav.make_calendar('home', 'Home', '#0088FFFF')
        self.proxy = StallingProxy(self.radicale.port)
        self.addCleanup(self.proxy.stop)
        self.addCleanup(self.proxy.release)

    def connect(self, service, token, email, password, url):
        status, answer = service.call('POST', '/api/apple/connections',
                                      {'email': email, 'password': password, 'serverUrl': url}, token)
        self.assertEqual(status, 201, answer)
        return answer['accountId']

    def start(self, data_dir=None):
        service = self.service(sync_interval=1, data_dir=data_dir)
        return service

    def create(self, service, token, account, title):
        calendar = next(c['id'] for c in service.feed(token)['calendars'] if c['accountId'] == account)
        return service.change(token, {'action': 'create', 'eventId': '', 'accountId': account, 'calendarId': calendar,
                                      'title': title, 'start': '2026-10-14T10:00:00.000Z',
                                      'end': '2026-10-14T11:00:00.000Z', 'allDay': False,
                                      'timeZone': 'Europe/Berlin'})

    def test_a_held_sync_keeps_no_other_user_and_no_write_waiting(self):
        service = self.start()
        ann, bo = service.sign_up('ann'), service.sign_up('bo')
        ann_account = self.connect(service, ann, USER, caldav_test.PASSWORD, self.proxy.url)
        bo_account = self.connect(service, bo, OTHER_USER, OTHER_PASSWORD, self.radicale.url)

        self.proxy.stalling = True
        service.feed(ann)  # Ann's account is stale within a second: this queues its sync
        self.assertTrue(self.proxy.wait_held(), 'Ann’s sync never reached the stand-in')

        # Bo's server changes; the background sync brings it while Ann's is held.
        self.bo_dav.put(self.bo_calendar + 'there.ics',
                        vcalendar(vevent('there@test', 'Made on Bo’s server', '20261014T090000', '20261014T100000')))
        self.wait_for('Bo’s sync', lambda: events_titled(service.feed(bo), 'Made on Bo’s server'), service=service)
        status, made = self.create(service, bo, bo_account, 'Bo’s lunch')
        self.assertEqual(status, 200, made)
        self.assertIsNotNone(self.bo_dav.find(self.bo_calendar, 'Bo’s lunch'))
        # A change to Ann's own calendar waits for no listing of her sync.
        status, made = self.create(service, ann, ann_account, 'Ann’s lunch')
        self.assertEqual(status, 200, made)
        self.assertIsNotNone(self.ann_dav.find(self.ann_calendar, 'Ann’s lunch'))
        self.assertEqual(len(events_titled(service.feed(ann), 'Ann’s lunch')), 1)
        with self.proxy.changed:
            self.assertEqual(self.proxy.let_go, 0, 'Ann’s sync was let go before the others were checked')

        self.proxy.release()
        with self.proxy.changed:
            self.assertTrue(self.proxy.changed.wait_for(lambda: self.proxy.let_go >= self.proxy.held, 20))
        self.wait_for('Ann’s sync to end clean', lambda: not service.feed(ann)['errors'], service=service)
        self.assertEqual(len(events_titled(service.feed(ann), 'Ann’s lunch')), 1)

    def test_a_sync_the_service_was_killed_in_runs_again_at_start(self):
        service = self.start()
        ann = service.sign_up('ann')
        ann_account = self.connect(service, ann, USER, caldav_test.PASSWORD, self.proxy.url)
        self.proxy.stalling = True
        service.feed(ann)
        self.assertTrue(self.proxy.wait_held(), 'Ann’s sync never reached the stand-in')
        # Killed in the middle of Ann's sync, twice: an ordinary sync cut short, not a crash.
        for _ in range(2):
            with self.proxy.changed:
                held_before = self.proxy.held
            service.process.kill()
            service.process.wait(10)
            service = self.start(data_dir=service.dir)
            with self.proxy.changed:
                self.assertTrue(self.proxy.changed.wait_for(lambda: self.proxy.held > held_before, 20),
                                'Ann’s account wasn’t synced again after a kill in the middle of its sync')
        self.proxy.release()
        self.wait_for('Ann’s sync to end clean', lambda: not service.feed(ann)['errors'], service=service)
        self.ann_dav.put(self.ann_calendar + 'later.ics',
                         vcalendar(vevent('later@test', 'After the kills', '20261014T090000', '20261014T100000')))
        self.wait_for('Ann’s next sync', lambda: events_titled(service.feed(ann), 'After the kills'), service=service)
        self.assertIn(ann_account, [a['id'] for a in service.feed(ann)['accounts']])
        self.assertNotIn(STOPPED.format(USER), service.feed(ann)['errors'])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    caldav_test.ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
