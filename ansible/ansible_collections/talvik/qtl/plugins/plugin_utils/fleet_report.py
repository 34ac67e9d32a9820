# -*- coding: utf-8 -*-
# Copyright: 2026 The QTL service tool maintainers. All rights reserved.
"""The fleet report of a rollout: its rows and totals, its JSON and its HTML page.

Kept apart from the callback so that it can be built from plain results.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import datetime
import json
import os
import re
import tempfile

import jinja2

# Failures first: the order of the results in the table and in the totals.
RESULT_ORDER = ('failed', 'unreachable', 'not reached', 'changed', 'unchanged')

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'templates',
                        'fleet_report.html.j2')

NOT_REACHED = ('the rollout stopped (max_fail_percentage) before this workstation was updated; '
               'run the rollout again once the failures are mended')
UNREACHABLE = ('the controller could not connect to the workstation; check that it is on, that '
               'its SSH server runs and that the inventory names its address')

CONTROL = re.compile(r'[\x00-\x1f\x7f-\x9f]')
EXTENSION_TYPES = {'.mod': 'mod', '.frm': 'frm', '.fnt': 'fnt', '.tbf': 'tbf', '.pga': 'pga',
                   '.msr': 'msr'}


def visible(text):
    """Text from outside with its control characters shown as \\xNN, on one line."""
    if text is None:
        return None
    return CONTROL.sub(lambda match: '\\x%02x' % ord(match.group()), str(text))


def natural_key(text):
    """ws2 before ws10: runs of digits compare as numbers."""
    return [(0, int(part), '') if part.isdigit() else (1, 0, part.lower())
            for part in re.findall(r'\d+|\D+', text or '')]


def requested_modules(item):
    """The module types of the files a task named, when the module did not get to check them."""
    args = (item.get('invocation') or {}).get('module_args') or {}
    types = []
    for entry in args.get('firmware') or []:
        kind = entry.get('type') or EXTENSION_TYPES.get(
            os.path.splitext(str(entry.get('file', '')))[1].lower())
        types.append(kind or '?')
    return types


def verdict_of(entry, check_mode):
    if entry.get('verdict'):
        return entry['verdict']
    if entry.get('action') == 'none':
        return 'already loaded'
    return 'would download' if check_mode else 'not sent'


def printer_row(host, printer, item, check_mode):
    """One printer's row from the module's result for it."""
    firmware = item.get('firmware') or []
    modules = [entry.get('module') or '?' for entry in firmware] or requested_modules(item)
    before = item.get('identifiers_before') or {}
    after = item.get('identifiers_after') or {}
    settings = item.get('settings') or {}
    if item.get('failed'):
        result = 'failed'
    elif item.get('changed'):
        result = 'changed'
    else:
        result = 'unchanged'
    return {
        'host': host,
        'printer': item.get('printer') or printer,
        'module': ', '.join(modules) or ('settings' if settings else ''),
        'identifiers_before': dict((module, before.get(module)) for module in modules
                                   if before) or None,
        'identifiers_after': dict((module, after.get(module)) for module in modules
                                  if after) or None,
        'verdicts': [verdict_of(entry, check_mode) for entry in firmware],
        # How the station judged each file's signature, and who signed it.
        'signatures': [entry.get('signature') for entry in firmware],
        'signers': [entry.get('signer') for entry in firmware],
        'settings_changes': len(settings.get('changes') or []) if settings else None,
        'settings_written': bool(settings.get('written')) if settings else None,
        'result': result,
        'reason': item.get('msg') if item.get('failed') else None,
        # Where the module learnt the printer's state: the printer, or what
        # the station noted and its history (nothing was sent).
        'state_from': item.get('state_from'),
    }


def empty_row(host, printer, result, reason):
    return {'host': host, 'printer': printer, 'module': '', 'identifiers_before': None,
            'identifiers_after': None, 'verdicts': [], 'signatures': [], 'signers': [],
            'settings_changes': None,
            'settings_written': None, 'result': result, 'reason': reason, 'state_from': None}


def host_rows(host, printers, results, failures, unreachable, check_mode):
    items = results.get(host)
    if items:
        rows = []
        for printer, item in zip(printers + [None] * len(items), items):
            rows.append(printer_row(host, item.get('item') or printer, item, check_mode))
        if host in unreachable:
            # The connection went while the printers were being updated.
            rows += [empty_row(host, printer, 'unreachable', unreachable[host])
                     for printer in printers[len(items):]]
        return rows
    if host in unreachable:
        result, reason = 'unreachable', '%s: %s' % (UNREACHABLE, unreachable[host])
    elif host in failures:
        result, reason = 'failed', failures[host]
    else:
        # Also a host whose batch began but was stopped before its printers' turn.
        result, reason = 'not reached', NOT_REACHED
    return [empty_row(host, printer, result, reason) for printer in printers]


def build_report(hosts, printers, results, failures, unreachable, check_mode,
                 now=None):
    """The report's data and its JSON text from what the rollout did to each host."""
    rows = []
    for host in hosts:
        rows += host_rows(host, printers.get(host) or [None], results, failures,
                          unreachable, check_mode)
    for row in rows:
        for key in ('printer', 'reason'):
            row[key] = visible(row[key])
        row['signatures'] = [visible(text) for text in row['signatures']]
        for key in ('identifiers_before', 'identifiers_after'):
            if row[key]:
                row[key] = dict((module, visible(value)) for module, value in row[key].items())
    rows.sort(key=lambda row: (RESULT_ORDER.index(row['result']), natural_key(row['host']),
                               natural_key(row['printer'] or '')))
    host_results = {}
    host_reasons = {}
    for row in rows:
        # A host's result is its worst printer's, and so is its reason.
        current = host_results.get(row['host'])
        if current is None or RESULT_ORDER.index(row['result']) < RESULT_ORDER.index(current):
            host_results[row['host']] = row['result']
            host_reasons[row['host']] = row['reason']
    totals = {'hosts': len(hosts), 'printers': len(rows)}
    for result in RESULT_ORDER:
        totals[result] = sum(1 for row in rows if row['result'] == result)
    host_totals = dict((result, sum(1 for value in host_results.values() if value == result))
                       for result in RESULT_ORDER)
    data = {
        'generated': (now or datetime.datetime.now(datetime.timezone.utc)).strftime(
            '%Y-%m-%dT%H:%M:%SZ'),
        'check_mode': check_mode,
        'result_order': list(RESULT_ORDER),
        'totals': totals,
        'host_totals': host_totals,
        'hosts': [{'host': host, 'result': host_results.get(host),
                   'reason': host_reasons.get(host)} for host in sorted(hosts, key=natural_key)],
        'rows': rows,
    }
    return {'data': data, 'json': json.dumps(data, indent=2, sort_keys=False) + '\n'}


def render_html(data, template=TEMPLATE):
    """The self-contained HTML page of the report, from the collection's Jinja2 template."""
    with open(template, encoding='utf-8') as source:
        text = source.read()
    environment = jinja2.Environment(autoescape=True, undefined=jinja2.StrictUndefined,
                                     keep_trailing_newline=True)
    environment.filters['natural_key'] = lambda text: '.'.join(
        '%010d' % part[1] if part[0] == 0 else part[2] for part in natural_key(text))
    return environment.from_string(text).render(report=data, rank=RESULT_ORDER.index)


def write_file(path, text):
    """Writes the file whole or not at all, replacing what was there (a link is replaced, not
    followed)."""
    folder = os.path.dirname(path)
    handle, temporary = tempfile.mkstemp(prefix='.fleet-report-', dir=folder)
    try:
        with os.fdopen(handle, 'w', encoding='utf-8') as out:
            out.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
