#!/usr/bin/env bash
# A normal request while 300 slow clients hold connections: each sends half a
# request head and then one more byte a second, within any read timeout. Prints
# how long GET /health took to answer from the slow clients' own address
# (127.0.0.1) and from another (127.0.0.2), waiting at most 60 s.
#
#   bench/slow_clients.sh
#
# PLUMDIAL_BUILD_DIR picks the build (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/service.sh
launch_service
python3 - "$origin" <<'PY'
import socket, sys, threading, time, urllib.parse
url = urllib.parse.urlparse(sys.argv[1])
slow = []
for _ in range(300):
    s = socket.create_connection((url.hostname, url.port))
    s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    slow.append(s)
done = threading.Event()
def trickle():
    while not done.wait(1.0):
        for s in slow:
            try:
                s.send(b"X")
            except OSError:
                pass
threading.Thread(target=trickle, daemon=True).start()
time.sleep(1.0)

def timed(source):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(60)
    start = time.perf_counter()
    s.connect((url.hostname, url.port))
    s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    try:
        head = s.recv(64).split(b"\r\n")[0].decode()
    except socket.timeout:
        head = "no answer"
    took = time.perf_counter() - start
    s.close()
    return f"{head or 'closed'} after {took * 1000:.0f} ms"

print("from 127.0.0.2 (another address):", timed("127.0.0.2"))
print("from 127.0.0.1 (the slow clients' own):", timed("127.0.0.1"))
done.set()
PY
