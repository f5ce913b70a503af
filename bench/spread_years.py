#!/usr/bin/env python3
"""Spreads a --scale N data set over N years: set k (uids "name-k-number@…") moves k years back.

  bench/spread_years.py CALENDAR.ics     (rewritten in place)

The range the feed benchmarks ask for then holds set 0 and the open-ended series of the
older sets, while the store holds ten years of history: a feed whose cost follows the
occurrences in its range answers about as fast as with one set.
"""
import calendar
import re
import sys

DATED = ("DTSTART", "DTEND", "EXDATE", "RDATE", "RRULE", "RECURRENCE-ID")
STAMP = re.compile(r"(?<!\d)(\d{4})(\d{2})(\d{2})(?=T|\b|;|,|$)")


def shift(line, years):
    def move(match):
        year, month, day = int(match[1]) - years, int(match[2]), int(match[3])
        day = min(day, calendar.monthrange(year, month)[1])
        return "%04d%02d%02d" % (year, month, day)

    name, _, value = line.partition(":")
    return name + ":" + STAMP.sub(move, value)


def main(path):
    with open(path, newline="") as f:
        lines = f.read().split("\r\n")
    out, block, years = [], [], 0
    for line in lines:
        if line == "BEGIN:VEVENT":
            block, years = [line], 0
            continue
        if block:
            block.append(line)
            if line.startswith("UID:"):
                found = re.match(r"UID:[a-z]+-(\d+)-\d+@", line)
                years = int(found[1]) if found else 0
            if line == "END:VEVENT":
                out.extend(shift(text, years) if text.split(":")[0].split(";")[0] in DATED else text for text in block)
                block = []
            continue
        out.append(line)
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
