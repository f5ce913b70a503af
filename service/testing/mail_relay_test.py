#!/usr/bin/env python3
"""The identity service's mail through a real SMTP relay on loopback.

aiosmtpd stands in for the user's mail provider: STARTTLS with a certificate
made for the run, and a login. The real plumdial-service sends a confirmation
mail through it; a relay that refuses the login, or one that offers no TLS,
gets nothing, and the message is kept in the outbox folder instead.

    mail_relay_test.py --service build/plumdial-service --config plumdial.config.json
"""
import argparse
import email
import email.policy
import http.client
import json
import pathlib
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import re
import unittest
import urllib.error
import urllib.parse
import urllib.request

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

try:
    import icalendar  # Debian's python3-icalendar: a second reader beside libical
except ImportError:  # pragma: no cover - install-deps.sh installs it
    icalendar = None

ARGS = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Inbox:
    def __init__(self):
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append({
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "text": envelope.content.decode("utf-8", "replace"),
            "tls": session.ssl is not None,
        })
        return "250 Message accepted"


def login(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == b"calendar" and auth_data.password == b"correct horse"
    return AuthResult(success=ok)


class MailRelay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = pathlib.Path(cls.dir.name)
        cls.cert, cls.key = d / "cert.pem", d / "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(cls.key),
                        "-out", str(cls.cert), "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        cls.tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        cls.tls.load_cert_chain(cls.cert, cls.key)
        with open(ARGS.config, encoding="utf-8") as f:
            cls.apikey = json.load(f)["publishableKey"]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def relay(self, **options):
        inbox = Inbox()
        controller = Controller(inbox, hostname="127.0.0.1", port=free_port(), authenticator=login,
                                auth_required=True, auth_require_tls=True, **options)
        controller.start()
        self.addCleanup(controller.stop)
        return inbox, controller.port

    def service(self, smtp_port, password):
        data = pathlib.Path(tempfile.mkdtemp(dir=self.dir.name))
        secret = data.parent / (data.name + "-password")
        secret.write_text(password + "\n", encoding="utf-8")
        proc = subprocess.Popen(
            [ARGS.service, "--listen", "127.0.0.1:0", "--data", str(data), "--require-email-confirmation",
             "--smtp-url", f"smtp://127.0.0.1:{smtp_port}", "--smtp-user", "calendar",
             "--smtp-password-file", str(secret), "--smtp-from", "calendar@example.com",
             "--smtp-ca-file", str(self.cert)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        log = []
        # The service announces its address on standard error; the rest of
        # that stream is kept for the test that reads the log.
        for line in proc.stderr:
            log.append(line)
            if "listening on " in line:
                break
        else:
            proc.wait(10)
            proc.stderr.close()
            self.fail("plumdial-service exited before listening:\n" + "".join(log))
        drain = threading.Thread(target=lambda: log.extend(proc.stderr), daemon=True)
        drain.start()

        def stop():
            proc.terminate()
            proc.wait(10)
            drain.join(10)
            proc.stderr.close()
        self.addCleanup(stop)
        return log[-1].rsplit("listening on ", 1)[1].strip(), data, (proc, log, drain)

    def sign_up(self, origin, email):
        request = urllib.request.Request(
            origin + "/auth/v1/signup", method="POST",
            data=json.dumps({"email": email, "password": "a long password"}).encode(),
            headers={"apikey": self.apikey, "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as failed:
            return failed.code, json.load(failed)

    def outbox(self, data):
        folder = data / "outbox"
        return sorted(folder.glob("*.eml")) if folder.exists() else []

    def test_a_confirmation_mail_goes_through_the_relay_over_tls(self):
        inbox, port = self.relay(tls_context=self.tls, require_starttls=True)
        origin, data, _ = self.service(port, "correct horse")
        status, body = self.sign_up(origin, "ana@example.com")
        self.assertEqual(status, 200, body)
        self.assertEqual(len(inbox.messages), 1)
        mail = inbox.messages[0]
        self.assertTrue(mail["tls"])
        self.assertEqual(mail["from"], "calendar@example.com")
        self.assertEqual(mail["to"], ["ana@example.com"])
        self.assertIn("From: Plumdial <calendar@example.com>", mail["text"])
        self.assertIn(origin + "/auth/v1/verify?", mail["text"])
        self.assertEqual(self.outbox(data), [])

    def call(self, origin, method, path, body, token=None):
        url = urllib.parse.urlsplit(origin)
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
        headers = {"apikey": self.apikey, "Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        connection.request(method, path, json.dumps(body) if body is not None else None, headers)
        answer = connection.getresponse()
        text = answer.read().decode()
        connection.close()
        return answer.status, (json.loads(text) if text.startswith("{") else text)

    def confirmed_session(self, origin, inbox, address):
        status, body = self.sign_up(origin, address)
        self.assertEqual(status, 200, body)
        link = re.search(re.escape(origin) + r"(/auth/v1/verify\?\S+)", inbox.messages[-1]["text"]).group(1)
        status, _ = self.call(origin, "GET", link, None)
        self.assertLess(status, 400)
        status, session = self.call(origin, "POST", "/auth/v1/token?grant_type=password",
                                    {"email": address, "password": "a long password"})
        self.assertEqual(status, 200, session)
        return session

    def test_an_invitation_reaches_an_outside_guest_through_the_relay_once(self):
        inbox, port = self.relay(tls_context=self.tls, require_starttls=True)
        origin, data, _ = self.service(port, "correct horse")
        session = self.confirmed_session(origin, inbox, "ed@example.com")
        account = "local:" + session["user"]["id"]
        event = {"action": "create", "accountId": account, "calendarId": "primary", "title": "Budget",
                 "start": "2026-10-14T07:00:00.000Z", "end": "2026-10-14T08:00:00.000Z", "allDay": False,
                 "timeZone": "Europe/Berlin", "attendees": ["fay@example.org"], "requestId": "budget-1"}
        before = len(inbox.messages)
        for _ in range(2):  # a retry after a lost answer invites no one twice
            status, made = self.call(origin, "POST", "/api/google/events/change", event, session["access_token"])
            self.assertEqual(status, 200, made)
        invitations = [m for m in inbox.messages[before:] if m["to"] == ["fay@example.org"]]
        self.assertEqual(len(invitations), 1)
        self.assertTrue(invitations[0]["tls"])
        message = email.message_from_string(invitations[0]["text"], policy=email.policy.default)
        self.assertEqual(message.get_content_type(), "multipart/alternative")
        parts = {part.get_content_type(): part for part in message.iter_parts()}
        self.assertIn("Budget", parts["text/plain"].get_content())
        calendar_part = parts["text/calendar"]
        self.assertEqual(calendar_part.get_param("method"), "REQUEST")
        text = calendar_part.get_content()
        if icalendar is not None:
            parsed = icalendar.Calendar.from_ical(text)
            self.assertEqual(str(parsed["METHOD"]), "REQUEST")
            vevent = next(c for c in parsed.walk() if c.name == "VEVENT")
            self.assertEqual(str(vevent["ORGANIZER"]), "mailto:ed@example.com")
            guests = vevent["ATTENDEE"] if isinstance(vevent["ATTENDEE"], list) else [vevent["ATTENDEE"]]
            fay = next(g for g in guests if str(g) == "mailto:fay@example.org")
            self.assertEqual(fay.params["RSVP"], "TRUE")
            self.assertEqual(fay.params["PARTSTAT"], "NEEDS-ACTION")
            self.assertEqual(vevent.decoded("DTSTART").isoformat(), "2026-10-14T09:00:00+02:00")
        self.assertEqual(self.outbox(data), [])

        # Deleted: one CANCEL, with a SEQUENCE above the invitation's.
        status, answer = self.call(origin, "POST", "/api/google/events/change",
                                   {"action": "delete", "accountId": account, "calendarId": "primary",
                                    "eventId": made["eventId"]}, session["access_token"])
        self.assertEqual(status, 200, answer)
        cancels = [m for m in inbox.messages[before:]
                   if m["to"] == ["fay@example.org"] and "METHOD:CANCEL" in m["text"]]
        self.assertEqual(len(cancels), 1)
        self.assertIn("method=CANCEL", cancels[0]["text"])
        self.assertIn("SEQUENCE:1", cancels[0]["text"])

    def test_a_relay_that_refuses_the_login_gets_nothing_and_the_mail_is_kept(self):
        inbox, port = self.relay(tls_context=self.tls, require_starttls=True)
        origin, data, _ = self.service(port, "wrong password")
        status, body = self.sign_up(origin, "bo@example.com")
        self.assertGreaterEqual(status, 500, body)
        self.assertEqual(inbox.messages, [])
        kept = self.outbox(data)
        self.assertEqual(len(kept), 1)
        self.assertIn("To: bo@example.com", kept[0].read_text(encoding="utf-8"))

    def test_a_relay_without_tls_is_never_sent_the_link(self):
        # No STARTTLS on offer: the login and the link would cross in the clear.
        inbox = Inbox()
        controller = Controller(inbox, hostname="127.0.0.1", port=free_port())
        controller.start()
        self.addCleanup(controller.stop)
        origin, data, _ = self.service(controller.port, "correct horse")
        status, _ = self.sign_up(origin, "cy@example.com")
        self.assertGreaterEqual(status, 500)
        self.assertEqual(inbox.messages, [])
        self.assertEqual(len(self.outbox(data)), 1)

    def test_the_password_stays_out_of_the_log(self):
        inbox, port = self.relay(tls_context=self.tls, require_starttls=True)
        origin, _, (proc, log, drain) = self.service(port, "wrong password")
        self.sign_up(origin, "di@example.com")
        proc.terminate()
        proc.wait(10)
        drain.join(10)
        self.assertIn("wasn’t sent", "".join(log))
        self.assertNotIn("wrong password", "".join(log))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--config", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
