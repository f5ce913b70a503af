#!/usr/bin/env python3
"""A CalDAV account on the user's own server, as the account settings see it.

Real Radicale on loopback with a plain user name ("alice"), the real
plumdial-service: connecting by user name, a wrong password whose sentence
names the server, the account list with its server, calendars and colours
and last sync, "sync now" bringing a server change in at once (the periodic
sync is an hour away; on Radicale and, when installed, Xandikos), and the
error row once the server has stopped.

    caldav_accounts_test.py --service build/plumdial-service
"""
import argparse
import base64
import pathlib
import shutil
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import caldav_test  # noqa: E402
from caldav_test import CalDavCase, Dav, Radicale, Xandikos, events_titled, vcalendar, vevent  # noqa: E402

LOGIN, LOGIN_PASSWORD = 'alice', 'a long passphrase of more than thirty characters'


class RadicaleWithUserName(Radicale):
    """Radicale whose login is a plain user name, as Nextcloud's and Radicale's are."""

    def __init__(self, root):
        super().__init__(root)
        self.stop()
        (self.dir / 'users').write_text(f'{LOGIN}:{LOGIN_PASSWORD}\n', encoding='utf-8')
        self.start()
        self.home = f'/{LOGIN}/'


class ServiceWithDefaultServer(caldav_test.Service):
    """The service started with a CalDAV server of its own for the accounts that name none."""

    def __init__(self, root, default_server):
        self.default_server = default_server
        super().__init__(root, 3600)

    def settings(self):
        return ['--caldav-server', self.default_server]


def dav_for(server):
    dav = Dav(server)
    dav.auth = {'Authorization': 'Basic ' + base64.b64encode(f'{LOGIN}:{LOGIN_PASSWORD}'.encode()).decode()}
    return dav


class OwnServerAccounts(CalDavCase):

    def connect(self, service, token, server, password=LOGIN_PASSWORD):
        return service.call('POST', '/api/apple/connections',
                            {'username': LOGIN, 'email': '', 'password': password, 'serverUrl': server.url}, token)

    def row(self, service, token, account):
        status, answer = service.call('GET', '/api/connections', token=token)
        self.assertEqual(status, 200, answer)
        rows = [a for a in answer['accounts'] if a['id'] == account]
        self.assertEqual(len(rows), 1, answer)
        return answer, rows[0]

    def test_a_user_name_connects_and_the_row_names_server_calendars_and_last_sync(self):
        server = self.server(RadicaleWithUserName)
        dav = dav_for(server)
        dav.make_calendar('work', 'Work', '#FF8800FF')
        dav.make_calendar('home', 'Home', '#3366CCFF')
        service = self.service(sync_interval=3600)
        token = service.sign_up('own-server')

        status, answer = self.connect(service, token, server)
        self.assertEqual(status, 201, answer)
        self.assertEqual(answer['email'], LOGIN)
        listing, row = self.row(service, token, answer['accountId'])
        # This service has no Google client: the app must not offer Google.
        self.assertIs(listing['google'], False)
        self.assertEqual((row['provider'], row['server'], row['email']), ('caldav', '127.0.0.1', LOGIN))
        self.assertEqual(row['serverUrl'].rstrip('/'), server.url)
        self.assertEqual(sorted((c['name'], c['color']) for c in row['calendars']),
                         [('Home', '#3366CC'), ('Work', '#FF8800')])
        self.assertRegex(row['syncedAt'], r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$')
        self.assertEqual((row['syncError'], row['lastSuccessAt']), ('', row['syncedAt']))
        # Nobody else sees the account or may sync it.
        other = service.sign_up('other')
        self.assertEqual(service.call('GET', '/api/connections', token=other)[1]['accounts'], [])
        self.assertEqual(service.call('POST', '/api/connections/sync', {'accountId': row['id']}, other)[0], 404)

    def test_a_wrong_password_names_the_server_not_apple(self):
        server = self.server(RadicaleWithUserName)
        service = self.service(sync_interval=3600)
        token = service.sign_up('wrong-own')
        status, answer = self.connect(service, token, server, password='not the password')
        self.assertEqual((status, answer), (400, {'error': '127.0.0.1 didn’t accept that user name and password.'}))
        self.assertNotIn('Apple', answer['error'])
        self.assertEqual(service.call('GET', '/api/connections', token=token)[1]['accounts'], [])

    def test_the_services_default_server_is_named_by_its_host_not_apple(self):
        # The Apple form sends no server: the service's --caldav-server is the one asked.
        server = self.server(RadicaleWithUserName)
        service = ServiceWithDefaultServer(self.root, server.url)
        self.addCleanup(service.stop)
        token = service.sign_up('default-own')
        status, answer = service.call('POST', '/api/apple/connections',
                                      {'email': LOGIN, 'password': 'not the password'}, token)
        self.assertEqual((status, answer), (400, {'error': '127.0.0.1 didn’t accept that user name and password.'}))

    def test_sync_now_brings_a_server_change_in_at_once_and_reports_a_stopped_server(self):
        # Xandikos trusts whatever login a front end checked, so any password does there.
        kinds = [RadicaleWithUserName] + ([Xandikos] if shutil.which('xandikos') else [])
        for kind in kinds:
            with self.subTest(server=kind.__name__):
                self.sync_now_on(kind)

    def sync_now_on(self, kind):
        server = self.server(kind)
        dav = dav_for(server)
        work = dav.make_calendar('work', 'Work', '#FF8800FF')
        service = self.service(sync_interval=3600)
        token = service.sign_up('sync-now-' + kind.__name__.lower())
        status, answer = self.connect(service, token, server)
        self.assertEqual(status, 201, answer)
        account = answer['accountId']
        self.assertEqual(events_titled(service.feed(token), 'Made on the server'), [])

        dav.put(work + 'new.ics', vcalendar(vevent('new@test', 'Made on the server', '20261014T090000',
                                                   '20261014T100000')))
        status, row = service.call('POST', '/api/connections/sync', {'accountId': account}, token)
        self.assertEqual(status, 200, row)
        self.assertEqual((row['syncing'], row['syncError']), (False, ''))
        self.assertEqual(len(events_titled(service.feed(token), 'Made on the server')), 1)
        last_good = row['lastSuccessAt']
        self.assertIsNotNone(last_good)

        server.stop()
        status, row = service.call('POST', '/api/connections/sync', {'accountId': account}, token)
        self.assertEqual(status, 200, row)
        self.assertEqual(row['syncError'], f'We couldn’t update the calendars of {LOGIN} just now, so they show '
                                           'what was saved earlier.')
        _, listed = self.row(service, token, account)
        self.assertEqual(listed['syncError'], row['syncError'])
        # The failure is the latest sync; the last good one is still the one before it.
        self.assertEqual((row['lastSuccessAt'], listed['lastSuccessAt']), (last_good, last_good))
        # The mirror stays readable.
        self.assertEqual(len(events_titled(service.feed(token), 'Made on the server')), 1)
        self.assertEqual(service.call('POST', '/api/connections/sync', {}, token)[0], 400)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    caldav_test.ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
