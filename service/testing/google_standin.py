"""A local stand-in for Google's OAuth 2.0 and Calendar API (v3), for tests.

Google's servers can't be reached from a test, so this follows Google's
published interface for exactly the calls plumdial-service makes:

- GET  /o/oauth2/v2/auth                       the consent page (agrees at once, or refuses when told to)
- POST /token                                  authorization_code (PKCE S256) and refresh_token grants
- GET  /oauth2/v3/userinfo                     the account's address
- GET  /calendar/v3/users/me/calendarList      paged with pageToken
- GET  /calendar/v3/calendars/{c}/events       singleEvents=false, showDeleted, syncToken (410 when expired),
                                               iCalUID, paging
- POST /calendar/v3/calendars/{c}/events       events.insert, with an id of the client's choosing (409 duplicate)
- GET  /calendar/v3/calendars/{c}/events/{e}   events.get
- PATCH/PUT /calendar/v3/calendars/{c}/events/{e}  events.patch / events.update with If-Match (412),
                                               also of one occurrence of a series
- DELETE /calendar/v3/calendars/{c}/events/{e} events.delete with If-Match (412)

The test changes the "server" side directly through the methods of
GoogleStandIn, as someone using Google Calendar's own apps would. Faults of
the network between the service and Google: `down` (every request is
answered by closing the connection, or with 503 when set to '503'), and
`lose_write_answers(n, then_down)`: the next n writes are carried out and
their answers lost (the connection closes), after which the stand-in is down
when `then_down`. Standard library only.
"""
import base64
import hashlib
import http.server
import json
import re
import secrets
import threading
import time
import urllib.parse

CALENDAR = '/calendar/v3/calendars/'


def _b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b'=').decode()


def _error(code, message, reason):
    return code, {'error': {'code': code, 'message': message, 'errors': [{'reason': reason, 'message': message}]}}


class GoogleStandIn:
    def __init__(self, client_id, client_secret, email, page_size=2):
        self.client_id, self.client_secret, self.email = client_id, client_secret, email
        self.page_size = page_size
        self.lock = threading.RLock()
        self.calendars = {}   # id → {'summary', 'backgroundColor', 'accessRole', 'events': {id: event}}
        self.seq = 0
        self.codes = {}       # code → consent
        self.access = {}      # token → expiry (monotonic seconds)
        self.refresh_tokens = set()
        self.valid_since = {}  # calendar → oldest sync sequence still accepted
        self.deny_consent = False
        self.down = None           # None, 'no-answer' or '503'
        self.lost_answers = 0      # writes carried out whose answers are lost
        self.down_after_lost = False
        self.log = []         # (method, path with query, headers) of every request
        self.grants = []      # grant_type of every token request
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), self._handler())
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f'http://127.0.0.1:{self.port}'

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    # ----- the "server" side, as Google's own apps would change it -----

    def add_calendar(self, calendar_id, summary, color, role='owner'):
        with self.lock:
            self.calendars[calendar_id] = {'summary': summary, 'backgroundColor': color, 'accessRole': role,
                                           'events': {}}
            self.valid_since[calendar_id] = 0

    def _stamp(self, event):
        self.seq += 1
        event['_seq'] = self.seq
        event['etag'] = f'"{self.seq:016d}"'
        event['updated'] = time.strftime('%Y-%m-%dT%H:%M:%S.000Z', time.gmtime())

    def put_event(self, calendar_id, event):
        """Adds or replaces an event (or one occurrence, with recurringEventId)."""
        with self.lock:
            event = json.loads(json.dumps(event))
            event.setdefault('id', secrets.token_hex(10))
            event.setdefault('status', 'confirmed')
            event.setdefault('kind', 'calendar#event')
            master = event.get('recurringEventId')
            event.setdefault('iCalUID', self.calendars[calendar_id]['events'][master]['iCalUID'] if master
                             else event['id'] + '@google.com')
            self._stamp(event)
            self.calendars[calendar_id]['events'][event['id']] = event
            return self.public(event)

    def cancel_event(self, calendar_id, event_id):
        with self.lock:
            events = self.calendars[calendar_id]['events']
            for event in list(events.values()):
                if event['id'] == event_id or event.get('recurringEventId') == event_id:
                    event['status'] = 'cancelled'
                    self._stamp(event)

    def expire_access_tokens(self):
        with self.lock:
            self.access.clear()

    def revoke_refresh_tokens(self):
        with self.lock:
            self.refresh_tokens.clear()

    def expire_sync_tokens(self, calendar_id):
        with self.lock:
            self.valid_since[calendar_id] = self.seq + 1

    def issue_tokens(self):
        """Tokens as a sign-in elsewhere would have got them."""
        with self.lock:
            access, refresh = 'ya29.' + secrets.token_urlsafe(24), '1//' + secrets.token_urlsafe(24)
            self.access[access] = time.monotonic() + 3600
            self.refresh_tokens.add(refresh)
            return access, refresh

    def lose_write_answers(self, count, then_down=False):
        with self.lock:
            self.lost_answers, self.down_after_lost = count, then_down

    def live_events(self, calendar_id):
        with self.lock:
            events = self.calendars[calendar_id]['events'].values()
            return [self.public(e) for e in events if e['status'] != 'cancelled']

    def find(self, calendar_id, summary):
        found = [e for e in self.live_events(calendar_id) if e.get('summary') == summary]
        assert len(found) <= 1, found
        return found[0] if found else None

    def requests(self, method, pattern):
        with self.lock:
            return [entry for entry in self.log if entry[0] == method and re.search(pattern, entry[1])]

    @staticmethod
    def public(event):
        return {k: v for k, v in event.items() if not k.startswith('_')}

    # ----- the HTTP side -----

    def _handler(self):
        standin = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def log_message(self, *args):
                pass

            def _answer(self, status, body=None, headers=None):
                data = b'' if body is None else json.dumps(body).encode()
                self.send_response(status)
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                if body is not None:
                    self.send_header('Content-Type', 'application/json; charset=UTF-8')
                self.send_header('Content-Length', str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def _body(self):
                length = int(self.headers.get('Content-Length') or 0)
                return self.rfile.read(length).decode() if length else ''

            def _serve(self, method):
                body = self._body()
                with standin.lock:
                    standin.log.append((method, self.path, dict(self.headers.items())))
                    down = standin.down
                if down == 'no-answer':
                    self.close_connection = True
                    return
                if down == '503':
                    return self._answer(*_error(503, 'The service is currently unavailable.', 'backendError'))
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
                try:
                    status, answer, headers = standin.route(method, url.path, query, self.headers, body)
                except Exception as e:  # a fault of the stand-in: loud, not a silent pass
                    status, answer, headers = 500, {'error': {'code': 500, 'message': repr(e)}}, {}
                if method in ('POST', 'PUT', 'PATCH', 'DELETE') and url.path.startswith(CALENDAR):
                    with standin.lock:
                        lost = standin.lost_answers > 0
                        if lost:
                            standin.lost_answers -= 1
                            if standin.lost_answers == 0 and standin.down_after_lost:
                                standin.down = 'no-answer'
                    if lost:
                        self.close_connection = True
                        return
                self._answer(status, answer, headers)

            def do_GET(self):
                self._serve('GET')

            def do_POST(self):
                self._serve('POST')

            def do_PUT(self):
                self._serve('PUT')

            def do_PATCH(self):
                self._serve('PATCH')

            def do_DELETE(self):
                self._serve('DELETE')

        return Handler

    def route(self, method, path, query, headers, body):
        if method == 'GET' and path == '/o/oauth2/v2/auth':
            return self.consent(query)
        if method == 'POST' and path == '/token':
            return (*self.token(dict(urllib.parse.parse_qsl(body))), {})
        if not self.authorised(headers):
            return (*_error(401, 'Request had invalid authentication credentials.', 'authError'),
                    {'WWW-Authenticate': 'Bearer realm="https://accounts.google.com/"'})
        if method == 'GET' and path == '/oauth2/v3/userinfo':
            return 200, {'sub': '1234567890', 'email': self.email, 'email_verified': True}, {}
        if method == 'GET' and path == '/calendar/v3/users/me/calendarList':
            return (*self.calendar_list(query), {})
        if path.startswith(CALENDAR):
            parts = [urllib.parse.unquote(p) for p in path[len(CALENDAR):].split('/')]
            if parts[0] not in self.calendars:
                return (*_error(404, 'Not Found', 'notFound'), {})
            if len(parts) == 2 and parts[1] == 'events':
                if method == 'GET':
                    return (*self.list_events(parts[0], query), {})
                if method == 'POST':
                    return (*self.insert(parts[0], json.loads(body)), {})
            if len(parts) == 3 and parts[1] == 'events':
                if method == 'GET':
                    return (*self.get_event(parts[0], parts[2]), {})
                if method in ('PUT', 'PATCH'):
                    return (*self.update(parts[0], parts[2], json.loads(body), headers.get('If-Match'),
                                         method == 'PATCH'), {})
                if method == 'DELETE':
                    return (*self.delete(parts[0], parts[2], headers.get('If-Match')), {})
        return (*_error(404, 'Not Found', 'notFound'), {})

    # OAuth

    def consent(self, query):
        location = query.get('redirect_uri', '')
        if (query.get('client_id') != self.client_id or query.get('response_type') != 'code'
                or query.get('code_challenge_method') != 'S256' or not query.get('code_challenge')
                or not location.startswith('http://127.0.0.1:')):
            return 400, {'error': 'invalid_request'}, {}
        if self.deny_consent:
            params = {'error': 'access_denied', 'state': query.get('state', '')}
        else:
            code = '4/' + secrets.token_urlsafe(24)
            with self.lock:
                self.codes[code] = {'challenge': query['code_challenge'], 'redirect_uri': location,
                                    'scope': query.get('scope', ''), 'offline': query.get('access_type') == 'offline'}
            params = {'code': code, 'scope': query.get('scope', ''), 'state': query.get('state', '')}
        return 302, None, {'Location': location + '?' + urllib.parse.urlencode(params)}

    def token(self, form):
        with self.lock:
            self.grants.append(form.get('grant_type'))
            if form.get('client_id') != self.client_id or form.get('client_secret') != self.client_secret:
                return 401, {'error': 'invalid_client', 'error_description': 'Unauthorized'}
            if form.get('grant_type') == 'authorization_code':
                consent = self.codes.pop(form.get('code', ''), None)
                verifier = form.get('code_verifier', '')
                if (consent is None or consent['redirect_uri'] != form.get('redirect_uri')
                        or _b64(hashlib.sha256(verifier.encode()).digest()) != consent['challenge']):
                    return 400, {'error': 'invalid_grant', 'error_description': 'Bad Request'}
                access, refresh = self.issue_tokens()
                answer = {'access_token': access, 'expires_in': 3599, 'token_type': 'Bearer',
                          'scope': consent['scope']}
                if consent['offline']:
                    answer['refresh_token'] = refresh
                if 'openid' in consent['scope'].split():
                    claims = {'iss': 'https://accounts.google.com', 'sub': '1234567890', 'email': self.email,
                              'email_verified': True, 'aud': self.client_id}
                    answer['id_token'] = '.'.join([_b64(b'{"alg":"RS256"}'), _b64(json.dumps(claims).encode()),
                                                   _b64(b'signature')])
                return 200, answer
            if form.get('grant_type') == 'refresh_token':
                if form.get('refresh_token') not in self.refresh_tokens:
                    return 400, {'error': 'invalid_grant', 'error_description': 'Token has been expired or revoked.'}
                access = 'ya29.' + secrets.token_urlsafe(24)
                self.access[access] = time.monotonic() + 3600
                return 200, {'access_token': access, 'expires_in': 3599, 'token_type': 'Bearer'}
            return 400, {'error': 'unsupported_grant_type'}

    def authorised(self, headers):
        value = headers.get('Authorization', '')
        if not value.startswith('Bearer '):
            return False
        with self.lock:
            expiry = self.access.get(value[len('Bearer '):])
            return expiry is not None and expiry > time.monotonic()

    # Calendar API

    def _page(self, items, query):
        size = min(int(query.get('maxResults', 250)), self.page_size)
        start = int(query.get('pageToken', '0') or 0)
        return items[start:start + size], (str(start + size) if start + size < len(items) else None)

    def calendar_list(self, query):
        with self.lock:
            entries = [{'kind': 'calendar#calendarListEntry', 'etag': f'"c{i}"', 'id': cid,
                        'summary': c['summary'], 'backgroundColor': c['backgroundColor'], 'foregroundColor': '#000000',
                        'accessRole': c['accessRole'], **({'primary': True} if i == 0 else {})}
                       for i, (cid, c) in enumerate(self.calendars.items())]
        items, next_page = self._page(entries, query)
        answer = {'kind': 'calendar#calendarList', 'etag': '"list"', 'items': items}
        if next_page:
            answer['nextPageToken'] = next_page
        return 200, answer

    def list_events(self, calendar_id, query):
        if query.get('singleEvents', 'false') != 'false':
            return 400, {'error': {'code': 400, 'message': 'this stand-in lists series, not their expansion'}}
        with self.lock:
            events = sorted(self.calendars[calendar_id]['events'].values(), key=lambda e: e['_seq'])
            token = query.get('syncToken')
            page_token = query.get('pageToken', '')
            # A page token carries the listing's snapshot, so paging sees one state.
            if page_token:
                offset, snapshot = page_token.split(':')
            else:
                offset, snapshot = '0', str(self.seq)
            snapshot = int(snapshot)
            if token and 'iCalUID' in query:
                return _error(400, 'Sync token can’t be combined with iCalUID.', 'invalidParameter')
            if token:
                cal, since = base64.urlsafe_b64decode(token.encode()).decode().rsplit(':', 1)
                if cal != calendar_id or int(since) < self.valid_since[calendar_id]:
                    return _error(410, 'Sync token is no longer valid, a full sync is required.', 'fullSyncRequired')
                chosen = [e for e in events if int(since) < e['_seq'] <= snapshot]
            else:
                chosen = [e for e in events if e['_seq'] <= snapshot
                          and (e['status'] != 'cancelled' or query.get('showDeleted') == 'true')
                          and e['iCalUID'] == query.get('iCalUID', e['iCalUID'])]
            items, next_page = self._page([self.public(e) for e in chosen], dict(query, pageToken=offset))
            answer = {'kind': 'calendar#events', 'summary': self.calendars[calendar_id]['summary'], 'items': items}
            if next_page:
                answer['nextPageToken'] = f'{next_page}:{snapshot}'
            else:
                answer['nextSyncToken'] = base64.urlsafe_b64encode(f'{calendar_id}:{snapshot}'.encode()).decode()
            return 200, answer

    def _writable(self, calendar_id):
        return self.calendars[calendar_id]['accessRole'] in ('owner', 'writer')

    def insert(self, calendar_id, body):
        with self.lock:
            if not self._writable(calendar_id):
                return _error(403, 'Forbidden', 'forbidden')
            events = self.calendars[calendar_id]['events']
            chosen = body.get('id')
            if chosen is not None and not re.fullmatch(r'[0-9a-v]{5,1024}', chosen):
                return _error(400, 'Invalid resource id value.', 'invalid')
            # An id is never given twice, not even once its event is deleted.
            if chosen is not None and chosen in events:
                return _error(409, 'The requested identifier already exists.', 'duplicate')
            uid = body.get('iCalUID')
            if uid and any(e['iCalUID'] == uid and e['status'] != 'cancelled' and not e.get('recurringEventId')
                           for e in events.values()):
                return _error(409, 'The requested identifier already exists.', 'duplicate')
            if 'start' not in body or 'end' not in body:
                return _error(400, 'Missing time.', 'required')
            event = dict(body)
            alphabet = '0123456789abcdefghijklmnopqrstuv'
            event['id'] = body.get('id') or ''.join(secrets.choice(alphabet) for _ in range(26))
            return 200, self.put_event(calendar_id, event)

    def get_event(self, calendar_id, event_id):
        with self.lock:
            current = self.calendars[calendar_id]['events'].get(event_id)
            if current is None:
                return _error(404, 'Not Found', 'notFound')
            return 200, self.public(current)

    def update(self, calendar_id, event_id, body, if_match, patch):
        with self.lock:
            if not self._writable(calendar_id):
                return _error(403, 'Forbidden', 'forbidden')
            events = self.calendars[calendar_id]['events']
            current = events.get(event_id)
            if current is None:
                # An occurrence of a series gets its own item when first changed.
                master_id, _, stamp = event_id.rpartition('_')
                master = events.get(master_id)
                if not master or 'recurrence' not in master or not body.get('originalStartTime') or not stamp:
                    return _error(404, 'Not Found', 'notFound')
                current = {'id': event_id, 'recurringEventId': master_id, 'iCalUID': master['iCalUID'],
                           'status': 'confirmed', 'etag': ''}
            elif if_match and if_match != current['etag']:
                return _error(412, 'Precondition Failed', 'conditionNotMet')
            elif current['status'] == 'cancelled' and not current.get('recurringEventId'):
                return _error(410, 'Resource has been deleted', 'deleted')
            event = dict(current) if patch else {k: current[k] for k in ('id', 'iCalUID', 'recurringEventId')
                                                 if k in current}
            event.update(body)
            event['id'], event['iCalUID'] = current['id'], current['iCalUID']
            event['status'] = 'confirmed'
            return 200, self.put_event(calendar_id, event)

    def delete(self, calendar_id, event_id, if_match):
        with self.lock:
            if not self._writable(calendar_id):
                return _error(403, 'Forbidden', 'forbidden')
            current = self.calendars[calendar_id]['events'].get(event_id)
            if current is None:
                return _error(404, 'Not Found', 'notFound')
            if current['status'] == 'cancelled':
                return _error(410, 'Resource has been deleted', 'deleted')
            if if_match and if_match != current['etag']:
                return _error(412, 'Precondition Failed', 'conditionNotMet')
            self.cancel_event(calendar_id, event_id)
            return 204, None
