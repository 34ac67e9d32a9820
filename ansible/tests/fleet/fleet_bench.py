#!/usr/bin/env python3
"""Benchmark: the rollout over SSH to 48 workstations next to one alone.

Makes 48 + 1 workstations (network namespaces, as the fleet test does; root
only) with two virtual printers each, all at QTL_TIME_SCALE (0.05 unless
set), then times the rollout playbook (firmware download and settings write)
on the lone workstation, then on the 48 in one batch with forks 48, and prints
both times and their ratio. The goal is a ratio of 1.5 at most: the fleet
costs little more than one workstation. It prints figures; it asserts nothing
about them. For each run it also prints where the time went (ansible's start,
when the hosts began the task, how long the module ran on them and how long
the rest - connection, payload, Python's start - took) and the processor time
the controller and the workstations used, against the cores it may use.

    fleet_bench.py --bin BUILD/bin --collections SOURCE/ansible \
        --examples SOURCE/examples [--hosts 48]
"""

import argparse
import json
import os
import re
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_hosts  # noqa: E402

PLAYBOOK_LIMIT_S = 900
# The cores this process may run on.
CORES = len(os.sched_getaffinity(0))
SETTINGS = ('[PRINT]\r\nDENSITY=7\r\nDRAFTMODE=0\r\n[INTERFACE]\r\nBAUDRATE=9600\r\n'
            'USBMODE=1\r\n[SYSTEM]\r\nUNITNUMBER=12345\r\n')
PRINTERS = (('Talvik Line 1', 'COM1:', []), ('Talvik Line 2', 'COM2:', []))


def rollout(fleet, args, inventory, name, hosts, forks):
    report_dir = os.path.join(fleet.folder, 'report-' + name)
    extra = {'qtl_hosts': hosts, 'qtl_serial': ['100%'], 'qtl_max_fail_percentage': 100,
             'qtl_report_dir': report_dir}
    vars_file = os.path.join(fleet.folder, name + '-vars.json')
    with open(vars_file, 'w') as out:
        json.dump(extra, out)
    timing_file = os.path.join(fleet.folder, name + '-timing.json')
    env = fleet.ansible_env(args.collections, {
        'ANSIBLE_CALLBACK_PLUGINS': os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 'callback_plugins'),
        'ANSIBLE_CALLBACKS_ENABLED': 'talvik.qtl.fleet_report,fleet_timing',
        'QTL_FLEET_TIMING': timing_file,
    })
    hosts_cpu = [host.cpu_seconds() for host in fleet.hosts]
    controller_cpu = controller_seconds()
    started = time.monotonic()
    run = subprocess.run(
        ['ansible-playbook', '-i', inventory, '-e', '@' + vars_file, '--forks', str(forks),
         os.path.join(args.collections, 'playbooks', 'rollout.yml')],
        cwd=fleet.folder, env=env, capture_output=True, text=True, timeout=PLAYBOOK_LIMIT_S)
    ended = time.monotonic()
    controller_cpu = controller_seconds() - controller_cpu
    hosts_cpu = [host.cpu_seconds() - before for host, before in zip(fleet.hosts, hosts_cpu)]
    with open(os.path.join(report_dir, 'fleet-report.json')) as data:
        totals = json.load(data)['totals']
    with open(timing_file) as data:
        timing = json.load(data)
    print_breakdown(name, started, ended, timing)
    busy = sorted(cpu for cpu in hosts_cpu if cpu > 0.05)
    print('  processor time: the controller %.1f s; the workstations %.1f s in all (median %.2f '
          's each), on %d cores: at least %.1f s of wall time' % (
              controller_cpu, sum(busy), median(busy), CORES,
              (controller_cpu + sum(busy)) / CORES))
    return ended - started, totals, run


def controller_seconds():
    """The processor time of the finished children of this process (ansible-playbook with
    its workers and their ssh clients)."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0.0


def print_breakdown(name, started, ended, timing):
    """Where the run's time went: ansible's start; then for each task when its hosts started
    (the spread from the first to the last), how long it took on the median host, how much of
    that the module ran on the host and its carrow commands took (summed over the printers,
    which run at once), and the rest: connection, file transfer and module start."""
    print('%s: ansible-playbook start to the play: %.1f s' % (name,
                                                            timing['play_started'] - started))
    tasks = []
    for entry in timing['entries']:
        if entry['task'] not in tasks:
            tasks.append(entry['task'])
    for task in tasks:
        entries = [entry for entry in timing['entries'] if entry['task'] == task and
                   entry['started'] is not None]
        if not entries:
            continue
        first = min(entry['started'] for entry in entries)
        spans = [entry['ended'] - entry['started'] for entry in entries]
        module = [(entry['module_ms'] or 0) / 1000.0 for entry in entries]
        print('  %s: %.1f s wall from the play\'s start, the hosts starting within %.1f s' % (
            task, max(entry['ended'] for entry in entries) - timing['play_started'],
            max(entry['started'] for entry in entries) - first))
        print('    per host (median / max): %.1f / %.1f s, of which the module %.1f / %.1f s '
              '(carrow %.1f s summed over the printers), the rest %.1f / %.1f s' % (
                  median(spans), max(spans), median(module), max(module),
                  median(entry['carrow_ms'] / 1000.0 for entry in entries),
                  median(span - part for span, part in zip(spans, module)),
                  max(span - part for span, part in zip(spans, module))))
    print('  after the last task: %.1f s' % (ended - timing['ended']))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--bin', required=True)
    parser.add_argument('--collections', required=True)
    parser.add_argument('--examples', required=True)
    parser.add_argument('--hosts', type=int, default=48)
    args = parser.parse_args()
    args.collections = os.path.abspath(args.collections)
    args.examples = os.path.abspath(args.examples)
    reason = fleet_hosts.why_not_supported()
    if reason is not None:
        sys.exit('fleet_bench: cannot run here: %s.' % reason)
    fleet_hosts.raise_on_signals()
    scale = float(os.environ.get('QTL_TIME_SCALE', '0.05'))
    started = time.monotonic()
    fleet = fleet_hosts.Fleet(args.hosts + 1, args.bin, lambda host: PRINTERS,
                              sim_scale=scale, tool_scale=scale)
    try:
        print('%d workstations with %d printers each up in %.1f s (QTL_TIME_SCALE=%s)' % (
            args.hosts + 1, len(PRINTERS), time.monotonic() - started, scale))
        settings = os.path.join(fleet.folder, 'QTL7300.ini')
        with open(settings, 'w', newline='') as out:
            out.write(SETTINGS)
        inventory = fleet.inventory({
            'qtl_printers': [name for name, _, _ in PRINTERS],
            'qtl_firmware': [{'src': os.path.join(args.examples, 'QTLFW200.MOD')}],
            'qtl_settings_file': settings,
            'qtl_reference_file': os.path.join(args.examples, 'QTL7300.ref'),
        })
        alone = fleet.hosts[-1].name
        figures = {}
        for name, hosts in (('alone', alone), ('fleet', 'qtl_workstations:!' + alone)):
            elapsed, totals, run = rollout(fleet, args, inventory, name, hosts, args.hosts)
            figures[name] = elapsed
            print('%-5s %2d workstations: %6.1f s, exit status %d, printers: %s' % (
                name, totals['hosts'], elapsed, run.returncode,
                ', '.join('%d %s' % (totals[key], key) for key in
                          ('changed', 'unchanged', 'failed', 'unreachable', 'not reached'))))
            if run.returncode != 0:
                failed = re.findall(r'^(?:fatal|failed): .*$', run.stdout, re.MULTILINE)
                for line in failed[:5]:
                    print('   ', line[:300])
        print('fleet / alone: %.2f (goal: at most 1.5); load average of this machine: %.1f' % (
            figures['fleet'] / figures['alone'], os.getloadavg()[0]))
    finally:
        fleet.close()


if __name__ == '__main__':
    main()
