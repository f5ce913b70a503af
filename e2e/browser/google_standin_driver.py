#!/usr/bin/env python3
"""Runs the local stand-in for Google's servers for a browser test.

Google can't be reached from a test; service/testing/google_standin.py plays
its OAuth and Calendar API. This process starts it, prints one line
{"url": ...} and then takes one JSON command per line on stdin, answering one
JSON line each: the test's way to act as Google's own apps (add a calendar,
put an event) or as the person at the consent page (refuse it).

    google_standin_driver.py CLIENT_ID CLIENT_SECRET EMAIL
"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / 'service' / 'testing'))
from google_standin import GoogleStandIn  # noqa: E402


def main():
    client_id, client_secret, email = sys.argv[1:4]
    google = GoogleStandIn(client_id, client_secret, email)
    print(json.dumps({'url': google.url}), flush=True)

    def grants():
        with google.lock:
            return list(google.grants)

    def deny_consent(refuse):
        google.deny_consent = bool(refuse)

    commands = {
        'add_calendar': google.add_calendar,
        'put_event': google.put_event,
        'live_events': google.live_events,
        'grants': grants,
        'deny_consent': deny_consent,
    }
    try:
        for line in sys.stdin:
            if not line.strip():
                continue
            command = json.loads(line)
            try:
                result = commands[command['do']](*command.get('args', []))
                print(json.dumps({'result': result}), flush=True)
            except Exception as error:  # reported to the test, which fails on it
                print(json.dumps({'error': repr(error)}), flush=True)
    finally:
        google.stop()


if __name__ == '__main__':
    main()
