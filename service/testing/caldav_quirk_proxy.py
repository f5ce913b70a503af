"""A small HTTP proxy in front of a real CalDAV server that behaves like the
servers CalDAV clients are known to break on. Each quirk is switched on and
off by name while the proxy runs (`proxy.quirks`), so one test can show one
quirk being survived; everything else is passed through unchanged.

Quirks that change the server's behaviour:
  put-without-etag          a PUT is answered without its ETag header
  change-after-put          right after a PUT is stored, the resource changes there (once)
  change-before-write       right before a PUT or DELETE with If-Match, the resource changes there (once)
  names-unlike-uids         a new resource (PUT with If-None-Match: *) is stored under a name of the
                            server's choosing and answered with Location
  report-needs-vevent-filter a REPORT without a VEVENT comp-filter is refused (403), which refuses
                            sync-collection and calendar-multiget too
  refuse-new-resources      a PUT of a new resource is refused (507, the account is full)
  refuse-login              every request is answered 401
Quirks that change answers:
  listing-without-etag      every second response of a multistatus loses its getetag
  empty-404-propstat        every response gets a second propstat, first, with 404 and empty values
  malformed-xml             multistatus answers are cut off in the middle
  malformed-ics             the text of events titled "Garbled…" is sent broken
  huge-listing              a Depth 1 PROPFIND or sync-collection answer lists 30,000 more resources
  endless-answer            a PROPFIND or REPORT is answered with a body that never ends

Run alone: caldav_quirk_proxy.py --upstream http://127.0.0.1:5232 --quirk put-without-etag …
"""
import argparse
import http.client
import http.server
import re
import socket
import threading
import urllib.parse
import uuid

QUIRKS = {
    'put-without-etag', 'change-after-put', 'change-before-write', 'names-unlike-uids',
    'report-needs-vevent-filter', 'refuse-new-resources', 'refuse-login', 'listing-without-etag',
    'empty-404-propstat', 'malformed-xml', 'malformed-ics', 'huge-listing', 'endless-answer',
}
ONE_SHOT = {'change-after-put', 'change-before-write'}
METHODS = ('GET', 'HEAD', 'PUT', 'DELETE', 'PROPFIND', 'PROPPATCH', 'REPORT', 'MKCALENDAR', 'MKCOL', 'OPTIONS',
           'MOVE', 'COPY')
HOP_BY_HOP = {'connection', 'keep-alive', 'transfer-encoding', 'te', 'trailer', 'upgrade', 'proxy-authorization',
              'proxy-authenticate', 'content-length', 'host', 'accept-encoding'}


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class QuirkProxy:
    def __init__(self, upstream_port, quirks=(), port=None):
        unknown = set(quirks) - QUIRKS
        if unknown:
            raise ValueError('unknown quirks: ' + ', '.join(sorted(unknown)))
        self.upstream_port = upstream_port
        self.quirks = set(quirks)
        self.lock = threading.Lock()
        # (method, path, If-Match, If-None-Match, status) of every request passed on.
        self.requests = []
        # Paths the proxy changed behind the client's back.
        self.interfered = []
        self.port = port or free_port()
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def log_message(self, *args):
                pass

            def forward(self):
                proxy.handle(self)

        for method in METHODS:
            setattr(Handler, 'do_' + method, Handler.forward)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', self.port), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f'http://127.0.0.1:{self.port}'

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def on(self, quirk):
        with self.lock:
            return quirk in self.quirks

    def fire_once(self, quirk):
        with self.lock:
            if quirk not in self.quirks:
                return False
            if quirk in ONE_SHOT:
                self.quirks.discard(quirk)
            return True

    # The server's side of things.

    def upstream(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection('127.0.0.1', self.upstream_port, timeout=60)
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        answer = (response.status, response.getheaders(), data)
        connection.close()
        return answer

    def change_there(self, path, authorization):
        """Someone else edits the resource: its title gets " (changed there)"."""
        auth = {'Authorization': authorization} if authorization else {}
        status, _, data = self.upstream('GET', path, headers=auth)
        if status != 200:
            return
        text = data.decode('utf-8', 'replace')
        text = re.sub(r'^(SUMMARY[^:\r\n]*:[^\r\n]*)', r'\1 (changed there)', text, flags=re.M)
        status, _, _ = self.upstream('PUT', path, text.encode(),
                                     dict(auth, **{'Content-Type': 'text/calendar; charset=utf-8'}))
        if status in (200, 201, 204):
            with self.lock:
                self.interfered.append(urllib.parse.unquote(path))

    # One request.

    def handle(self, handler):
        length = int(handler.headers.get('Content-Length') or 0)
        body = handler.rfile.read(length) if length else b''
        method, path = handler.command, handler.path
        authorization = handler.headers.get('Authorization')
        if_match, if_none_match = handler.headers.get('If-Match'), handler.headers.get('If-None-Match')

        def reply(status, headers, data):
            handler.send_response(status)
            for name, value in headers:
                if name.lower() not in HOP_BY_HOP:
                    handler.send_header(name, value)
            handler.send_header('Content-Length', str(len(data)))
            handler.end_headers()
            if method != 'HEAD':
                handler.wfile.write(data)
            with self.lock:
                self.requests.append((method, urllib.parse.unquote(path), if_match, if_none_match, status))

        if self.on('refuse-login'):
            return reply(401, [('WWW-Authenticate', 'Basic realm="quirky"')], b'')
        if method == 'REPORT' and self.on('report-needs-vevent-filter') and \
                not re.search(rb'comp-filter[^>]*name=["\']VEVENT["\']', body):
            return reply(403, [('Content-Type', 'application/xml')],
                         b'<?xml version="1.0"?><d:error xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">'
                         b'<c:valid-filter/></d:error>')
        if method in ('PROPFIND', 'REPORT') and self.on('endless-answer'):
            return self.endless(handler)
        new_resource = method == 'PUT' and (if_none_match or '').strip() == '*'
        if new_resource and self.on('refuse-new-resources'):
            return reply(507, [], b'')
        relocated = None
        if new_resource and self.on('names-unlike-uids'):
            relocated = path.rsplit('/', 1)[0] + '/srv-' + uuid.uuid4().hex[:12] + '.ics'
            path = relocated
        if method in ('PUT', 'DELETE') and if_match and self.fire_once('change-before-write'):
            self.change_there(path, authorization)

        headers = {k: v for k, v in handler.headers.items() if k.lower() not in HOP_BY_HOP}
        status, answer_headers, data = self.upstream(method, path, body, headers)

        if method == 'PUT' and 200 <= status < 300:
            if relocated:
                answer_headers = [h for h in answer_headers if h[0].lower() != 'location']
                answer_headers.append(('Location', relocated))
            if self.on('put-without-etag'):
                answer_headers = [h for h in answer_headers if h[0].lower() != 'etag']
            if self.fire_once('change-after-put'):
                self.change_there(path, authorization)
        if status == 207:
            data = self.rewrite_multistatus(method, handler.headers.get('Depth'), body, data)
        elif method == 'GET' and status == 200 and self.on('malformed-ics') and b'SUMMARY:Garbled' in data:
            data = garble(data.decode('utf-8', 'replace')).encode()
        reply(status, answer_headers, data)

    def endless(self, handler):
        handler.send_response(207)
        handler.send_header('Content-Type', 'application/xml; charset=utf-8')
        handler.send_header('Transfer-Encoding', 'chunked')
        handler.end_headers()
        chunk = b'<!--' + b'x' * 65536 + b'-->'
        framed = b'%x\r\n' % len(chunk) + chunk + b'\r\n'
        try:
            opening = b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">'
            handler.wfile.write(b'%x\r\n' % len(opening) + opening + b'\r\n')
            for _ in range(1 << 16):  # 4 GiB at most, if nobody hangs up first
                handler.wfile.write(framed)
        except OSError:
            pass
        handler.close_connection = True
        with self.lock:
            self.requests.append((handler.command, urllib.parse.unquote(handler.path), None, None, 207))

    def rewrite_multistatus(self, method, depth, request_body, data):
        text = data.decode('utf-8', 'replace')
        prefix = (re.search(r'<(\w+:)?multistatus\b', text) or [None, ''])[1] or ''
        if self.on('malformed-ics'):
            def garble_data(m):
                inner = m.group(2)
                if 'SUMMARY:Garbled' not in inner:
                    return m.group(0)
                return m.group(1) + garble(inner) + m.group(3)
            text = re.sub(r'(<(?:\w+:)?calendar-data[^>]*>)(.*?)(</(?:\w+:)?calendar-data>)', garble_data, text,
                          flags=re.S)
        if self.on('listing-without-etag'):
            parts = re.split(r'(?=<' + re.escape(prefix) + r'response\b)', text)
            for i in range(2, len(parts), 2):
                parts[i] = re.sub(r'<(\w+:)?getetag\b[^>]*?(/>|>.*?</(\w+:)?getetag>)', '', parts[i], flags=re.S)
            text = ''.join(parts)
        if self.on('empty-404-propstat'):
            def add_empty(m):
                names = re.findall(r'<((?:\w+:)?[\w-]+)\b[^>]*?(?:/>|>)', m.group(1))
                props = ''.join(f'<{name}/>' for name in names)
                return (f'<{prefix}propstat><{prefix}prop>{props}</{prefix}prop>'
                        f'<{prefix}status>HTTP/1.1 404 Not Found</{prefix}status></{prefix}propstat>' + m.group(0))
            text = re.sub(r'<(?:\w+:)?propstat>\s*<(?:\w+:)?prop>(.*?)</(?:\w+:)?prop>', add_empty, text, flags=re.S)
        if self.on('huge-listing') and (
                (method == 'PROPFIND' and depth == '1') or (method == 'REPORT' and b'sync-collection' in request_body)):
            fake = ''.join(f'<{prefix}response><{prefix}href>/fake/padding-{i}.ics</{prefix}href><{prefix}propstat>'
                           f'<{prefix}prop><{prefix}getetag>"pad-{i}"</{prefix}getetag></{prefix}prop>'
                           f'<{prefix}status>HTTP/1.1 200 OK</{prefix}status></{prefix}propstat></{prefix}response>'
                           for i in range(30000))
            text = text.replace(f'</{prefix}multistatus>', fake + f'</{prefix}multistatus>')
        if self.on('malformed-xml'):
            text = text[:len(text) // 2] + '<unclosed attr="'
        return text.encode()


def garble(ics):
    """Event text a parser can't make sense of: the VEVENT never ends and its times are nonsense."""
    text = re.sub(r'(DTSTART[^:\r\n]*:)[^\r\n]*', r'\g<1>2026-99-99T99:99', ics)
    return text.replace('END:VEVENT', 'END:VTIMEZONE', 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--upstream', required=True, help='the CalDAV server, http://127.0.0.1:PORT')
    parser.add_argument('--quirk', action='append', default=[], choices=sorted(QUIRKS))
    args = parser.parse_args()
    proxy = QuirkProxy(urllib.parse.urlparse(args.upstream).port, args.quirk)
    print('quirk proxy on', proxy.url, 'with', ', '.join(sorted(proxy.quirks)) or 'no quirks', flush=True)
    try:
        proxy.thread.join()
    except KeyboardInterrupt:
        proxy.stop()


if __name__ == '__main__':
    main()
