#!/usr/bin/env python3
"""Peak memory of plumdial-service for one connect attempt to a CalDAV server
that answers with a billion-laughs document (the stand-in server of
service/testing/caldav_hostile_test.py). Prints the service's VmRSS before
the attempt, the highest VmRSS sampled while it runs (every 20 ms), VmHWM
after it, and how the attempt ended. A service that expands the entities is
stopped after --timeout seconds.

    bench/caldav_hostile_memory.py --service build/plumdial-service
"""
import argparse
import pathlib
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / 'service' / 'testing'))
import caldav_hostile_test as hostile  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    parser.add_argument('--timeout', type=float, default=120)
    args = parser.parse_args()
    hostile.ARGS = args
    root = tempfile.mkdtemp(prefix='plumdial-bench-')
    other = hostile.Listener(lambda handler: (404, {}, ''))
    server = hostile.HostileServer(other, 'billion-laughs')
    service = hostile.Service(root)
    try:
        token = service.sign_up('bench')
        before, _ = service.memory_kib()
        result = []
        attempt = threading.Thread(target=lambda: result.append(service.connect(token, server)), daemon=True)
        started = time.monotonic()
        attempt.start()
        highest = before
        while attempt.is_alive() and time.monotonic() - started < args.timeout:
            try:
                highest = max(highest, service.memory_kib()[0])
            except (FileNotFoundError, ProcessLookupError):
                break
            time.sleep(0.02)
        elapsed = time.monotonic() - started
        _, peak = service.memory_kib()
        print(f'VmRSS before the attempt: {before / 1024:.1f} MiB')
        print(f'highest VmRSS during it:  {highest / 1024:.1f} MiB')
        print(f'VmHWM after it:           {peak / 1024:.1f} MiB')
        print(f'attempt: {result[0] if result else "still running, stopped"} after {elapsed:.1f} s')
    finally:
        service.process.kill()
        service.process.wait(20)
        server.listener.stop()
        other.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
