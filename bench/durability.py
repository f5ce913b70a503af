#!/usr/bin/env python3
"""What a change costs when it must survive a power loss.

The service's store commits each change on its own in WAL mode; this writes
the same shape of change (an upsert of a ~600-byte row in its own IMMEDIATE
transaction) with synchronous=NORMAL and with FULL, on the disk that holds
--dir (not a tmpfs: it must really sync), and prints changes per second.

    bench/durability.py [--dir DIR] [--changes N]
"""
import argparse
import os
import sqlite3
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--dir", default=os.path.join(os.path.dirname(__file__), "..", "build"))
parser.add_argument("--changes", type=int, default=2000)
args = parser.parse_args()

for mode in ("NORMAL", "FULL"):
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        db = sqlite3.connect(os.path.join(folder, "bench.sqlite3"), isolation_level=None)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute(f"PRAGMA synchronous={mode}")
        db.execute("CREATE TABLE events (id TEXT PRIMARY KEY, version INTEGER, body TEXT)")
        started = time.perf_counter()
        for i in range(args.changes):
            db.execute("BEGIN IMMEDIATE")
            db.execute("INSERT INTO events VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE SET"
                       " version = excluded.version, body = excluded.body", (str(i % 50), i, "x" * 600))
            db.execute("COMMIT")
        took = time.perf_counter() - started
        db.close()
        print(f"synchronous={mode}: {args.changes / took:,.0f} changes/s ({took / args.changes * 1000:.3f} ms each)")
