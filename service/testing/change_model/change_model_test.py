#!/usr/bin/env python3
# Model-based test of the service's event change engine, and a differential
# test of its recurrence expansion against python-dateutil.
#
# Starts the real plumdial-service (a copy of the binary, on loopback, with a
# fresh data directory), signs up users, and runs generated cases: each creates
# one series (or a single event) through POST /api/google/events/change, makes
# the changes a user would make through the same endpoint (built as the web
# client builds them: instants from wall times in the user's display zone, the
# etag the feed showed, the repeat lines the details answered), and after each
# step compares what GET /api/google/events shows for the case's events with
# the model (model.py). Every case marks its events with its own location text
# and only those are compared.
#
#   change_model_test.py --service build/plumdial-service                 # the CI run
#   change_model_test.py --service BIN --seed 7 --cases 50000 --jobs 2    # a long run
#   change_model_test.py --service BIN --seed 7 --case 1234               # one case, with its report
#
# A mismatch prints the case (create request, the changes so far with their
# requests and answers, the expected and actual events), shrunk to fewer
# changes where that keeps the mismatch; the run goes on and exits 1 at the end.
import argparse
import json
import multiprocessing
import os
import sys
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from case import case_design, run_generated, run_replay  # noqa: E402
from model_check import self_check  # noqa: E402
from service import Client, Service, User  # noqa: E402


def shrink(client, user, found: dict) -> dict:
    """Drops changes, then the series' EXDATE/RDATE lines, while the same kind of
    mismatch stays."""
    best = found
    tries = 0

    def attempt(design, ops):
        nonlocal tries
        tries += 1
        got = run_replay(client, user, found['seed'], design, ops, '~s%d' % tries)
        return next((g for g in got if g['signature'] == found['signature']), None)

    ops = list(found['ops'])
    i = 0
    while i < len(ops) - 1 and tries < 25:
        got = attempt(best['design'], ops[:i] + ops[i + 1:])
        if got:
            ops = ops[:i] + ops[i + 1:]
            best = got
        else:
            i += 1
    for line in ('EXDATE', 'RDATE'):
        design = dict(best['design'])
        if any(kept.startswith(line) for kept in design.get('lines', [])):
            design['lines'] = [kept for kept in design['lines'] if not kept.startswith(line)]
            design['exdates' if line == 'EXDATE' else 'rdates'] = []
            got = attempt(design, ops)
            if got:
                best = got
    return best


# --- many cases -----------------------------------------------------------------

_worker: dict = {}


def _init_worker(port: int, seed: int, shrink_first: bool):
    _worker.update(client=Client(port), seed=seed, shrink=shrink_first, shrunk=set())


def run_chunk(indices: list) -> tuple:
    client, seed = _worker['client'], _worker['seed']
    user = User(client, 'model-%d-%d' % (indices[0], os.getpid()))
    stats, failures = Counter(), []
    for index in indices:
        case_stats, found = run_generated(client, user, seed, index)
        stats.update(case_stats)
        stats['cases'] += 1
        for failure in found:
            # Shrinking replays the case again and again: only the first few
            # kinds of mismatch of a run are worth that time.
            if _worker['shrink'] and failure['signature'] not in _worker['shrunk'] and len(_worker['shrunk']) < 8:
                _worker['shrunk'].add(failure['signature'])
                failure = shrink(client, user, failure)
                failure['shrunk'] = True
            failures.append(failure)
    stats['requests'] = client.requests
    client.requests = 0
    return stats, failures


def show(value) -> str:
    return json.dumps(value, ensure_ascii=False, default=str)


def print_report(failure: dict, binary: str, similar: list) -> None:
    design = failure['design']
    print('=' * 100)
    print('MISMATCH  %s' % failure['signature'])
    print('case %d, seed %s%s; %d case(s) like it%s' % (
        failure['case'], failure['seed'], ' (shrunk)' if failure.get('shrunk') else '', len(similar),
        ': ' + ', '.join(str(c) for c in similar[:12]) if len(similar) > 1 else ''))
    print('problem: ' + failure['problem'])
    print('the event lives in %s; the user looks from %s' % (design['zone'], design['display']))
    print('create: ' + show({k: v for k, v in failure['create'].items() if k not in ('accountId', 'requestId')}))
    for n, step in enumerate(failure['steps'], 1):
        request = {k: v for k, v in step['request'].items() if k not in ('accountId', 'calendarId')}
        opened = ('  opened %s\n' % show(step['opened'])) if 'opened' in step else ''
        what = step['op'].get('probe') if 'scope' not in step['op'] else '%s %s %s' % (
            step['op']['scope'], step['op']['action'], show(step['op'].get('change', {})))
        print('step %d: %s\n%s  request %s\n  answer %s' % (n, what, opened, show(request), show(step.get('answer'))))
    details = failure['details']
    for name in ('missing', 'unexpected', 'expected', 'actual', 'answer', 'feed', 'errors', 'status'):
        if name in details and details[name] not in (None, []):
            value = details[name]
            if isinstance(value, list) and value and isinstance(value[0], (list, tuple)):
                label = {'missing': 'expected, not shown', 'unexpected': 'shown, not expected'}.get(name, name)
                print('%s (%d):' % (label, len(value)))
                for item in value[:60]:
                    print('    ' + show(item))
            else:
                print('%s: %s' % (name, show(value)))
    print('rerun: python3 %s --service %s --seed %s --case %d'
          % (os.path.relpath(__file__), binary, failure['seed'], failure['case']))


def main() -> int:
    parser = argparse.ArgumentParser(description='Model-based test of the service change engine.')
    parser.add_argument('--service', required=True, help='the plumdial-service binary')
    parser.add_argument('--seed', type=int, default=20261)
    parser.add_argument('--cases', type=int, default=2500)
    parser.add_argument('--case', type=int, help='run only this case, and print its steps')
    parser.add_argument('--jobs', type=int, default=2, help='cases run side by side')
    parser.add_argument('--per-user', type=int, default=250, help='cases per signed-up user')
    parser.add_argument('--reports', type=int, default=15, help='distinct mismatches printed in full')
    parser.add_argument('--no-shrink', action='store_true')
    parser.add_argument('--json', help='also write every failure report to this file')
    args = parser.parse_args()

    self_check()
    started = time.monotonic()
    service = Service(args.service)
    try:
        if args.case is not None:
            return _one_case(service, args)
        chunks = [list(range(i, min(i + args.per_user, args.cases))) for i in range(0, args.cases, args.per_user)]
        stats, failures = Counter(), []
        with multiprocessing.get_context('fork').Pool(
                args.jobs, _init_worker, (service.port, args.seed, not args.no_shrink)) as pool:
            for chunk_stats, chunk_failures in pool.imap_unordered(run_chunk, chunks):
                stats.update(chunk_stats)
                failures.extend(chunk_failures)
        if service.process.poll() is not None:
            print('plumdial-service exited during the run:\n' + ''.join(service.log[-40:]))
            return 1
    finally:
        service.stop()
    elapsed = time.monotonic() - started

    if args.json:
        with open(args.json, 'w') as out:
            json.dump(failures, out, default=str, indent=1)
    groups: dict = {}
    for failure in sorted(failures, key=lambda f: f['case']):
        groups.setdefault(failure['signature'], []).append(failure)
    ordered = sorted(groups.values(), key=lambda g: -len(g))
    for group in ordered[:args.reports]:
        chosen = next((f for f in group if f.get('shrunk')), group[0])
        print_report(chosen, args.service, [f['case'] for f in group])
    changes = sum(v for k, v in stats.items() if k.split(' ')[0] in ('instance', 'following', 'series'))
    print('-' * 100)
    print('%d cases, %d changes, %d feed reads, %d requests in %.1f s (seed %d, %d jobs)' % (
        stats['cases'], changes, stats['feed reads'], stats['requests'], elapsed, args.seed, args.jobs))
    for name, value in sorted(stats.items()):
        if name.split(' ')[0] in ('cases:', 'instance', 'following', 'series', 'probe:', 'skipped:'):
            print('  %6d  %s' % (value, name))
    if failures:
        print('%d case(s) failed, %d distinct mismatch(es):' % (len({f['case'] for f in failures}), len(groups)))
        for group in ordered:
            print('  %5d  %s  (e.g. case %d)' % (len(group), group[0]['signature'], group[0]['case']))
        return 1
    print('no mismatches')
    return 0


def _one_case(service: Service, args) -> int:
    client = Client(service.port)
    user = User(client, 'model-one-%d' % args.case)
    stats, found = run_generated(client, user, args.seed, args.case)
    _, design = case_design(args.seed, args.case)
    print('case %d: %s' % (args.case, show(design)))
    if not found:
        print('no mismatch; %s' % show(dict(stats)))
        return 0
    for failure in found:
        if not args.no_shrink:
            failure = dict(shrink(client, user, failure), shrunk=True)
        print_report(failure, args.service, [args.case])
    return 1


if __name__ == '__main__':
    sys.exit(main())
