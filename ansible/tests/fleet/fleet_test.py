#!/usr/bin/env python3
"""The rollout playbook over SSH across workstations made for the run.

Twelve workstations (network namespaces on a bridge of the run's own, each
with its sshd, port monitor and two virtual printers) take four runs of
ansible/playbooks/rollout.yml in two batches of six:

1. check mode with --diff: what each printer would get, nothing sent;
2. the rollout, going on while at most 40 % of a batch fails, with three
   faults: ws03's second printer is silent, ws06 is given a file signed by a
   key its site policy does not trust (refused before its printers are
   touched), and ws07's sshd is stopped after the first batch (unreachable);
3. the same again: nothing changes, and no byte reaches a printer whose state
   the first run verified (the silent printer is asked again);
4. the same with max_fail_percentage 0: it stops after the first batch.

Each workstation has a site policy of its own (QTL_POLICY_DIR, which counts
only where no policy is installed in /etc/qtl) that requires signatures and
trusts the site's key; the rollout's firmware is signed by that key.

The bytes each printer received are read from its --received file; the
results from the fleet report the collection writes.

Root only (namespaces); elsewhere it exits with 77, which CTest counts as
skipped.

    fleet_test.py --bin BUILD/bin --collections SOURCE/ansible \
        --examples SOURCE/examples [--hosts N] [unittest options]
"""

import argparse
import fcntl
import shutil
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_hosts  # noqa: E402

SKIPPED = 77
PACKAGE_LOCK = '/tmp/qtl-package.lock'
PACKAGE_LOCK_LIMIT_S = 300
SITE_POLICY = '/etc/qtl'
PLAYBOOK_LIMIT_S = 240
ROLLOUT_PLAY = 'Roll firmware and settings out to the printers'

PRINTERS = (('Talvik Line 1', 'COM1:'), ('Talvik Line 2', 'COM2:'))
SILENT = ('ws03', 'Talvik Line 2')
REFUSED_HOST = 'ws06'
UNREACHABLE_HOST = 'ws07'
BATCH = 6

OLD_FIRMWARE = 'QTL7300 FW 1.23 QTLFW123.MOD'
NEW_FIRMWARE = 'QTL7300 FW 2.00 QTLFW200.MOD'
# Every parameter of examples/QTL7300.ref, with the printer's values but
# DENSITY (16), which the printer holds as 5.
SETTINGS = ('[PRINT]\r\nDENSITY=7\r\nDRAFTMODE=0\r\n[INTERFACE]\r\nBAUDRATE=9600\r\n'
            'USBMODE=1\r\n[SYSTEM]\r\nUNITNUMBER=12345\r\n')
# A settings write commits the values with this command; a download sends
# the file, whose identification record begins with $MOD$.
COMMIT = b'\x1b[300/u'
MODULE_RECORD = b'$MOD$'
SITE_SIGNER = 'Site Signer <signer@example.com>'
OTHER_SIGNER = 'Other Signer <other@example.com>'

ARGS = None
FLEET = None
SIGNERS = None
RUNS = {}
READING_COMMANDS = set()


def commands_of(data):
    """The printer commands in received bytes: each ESC with what follows up to the next."""
    return [b'\x1b' + part for part in data.split(b'\x1b')[1:]]


def recap(run):
    """The PLAY RECAP counters of each host: {'ws01': {'ok': 3, 'changed': 1, ...}}."""
    counters = {}
    for host, values in re.findall(r'^(ws\d+)\s*:\s*(.*)$', run.stdout, re.MULTILINE):
        counters[host] = dict((key, int(value)) for key, value in
                              re.findall(r'(\w+)=(\d+)', values))
    return counters


def printers_of(host):
    for name, port in PRINTERS:
        silent = (host.name, name) == SILENT
        yield name, port, (['--no-answer', 'all'] if silent else [])


def rollout(name, extra_vars, options=(), env=None):
    """One run of the rollout playbook; the bytes each printer got during it, and its report."""
    report_dir = os.path.join(FLEET.folder, 'report-' + name)
    extra = dict({'qtl_serial': [BATCH], 'qtl_max_fail_percentage': 40,
                  'qtl_report_dir': report_dir}, **extra_vars)
    vars_file = os.path.join(FLEET.folder, name + '-vars.json')
    with open(vars_file, 'w') as out:
        json.dump(extra, out)
    before = dict(((host.name, printer.name), len(printer.received()))
                  for host in FLEET.hosts for printer in host.printers)
    started = time.monotonic()
    run = subprocess.run(
        ['ansible-playbook', '-i', RUNS['inventory'], '-e', '@' + vars_file, '--forks', '12'] +
        list(options) + [os.path.join(ARGS.collections, 'playbooks', 'rollout.yml')],
        cwd=FLEET.folder, env=FLEET.ansible_env(ARGS.collections, env), capture_output=True,
        text=True, timeout=PLAYBOOK_LIMIT_S)
    elapsed = time.monotonic() - started
    received = dict(((host.name, printer.name), printer.received()[before[(host.name,
                                                                          printer.name)]:])
                    for host in FLEET.hosts for printer in host.printers)
    report = None
    with open(os.path.join(report_dir, 'fleet-report.json')) as data:
        report = json.load(data)
    rows = dict(((row['host'], row['printer']), row) for row in report['rows'])
    print('%s run: %.1f s, exit status %d' % (name, elapsed, run.returncode), file=sys.stderr)
    for row in report['rows']:
        if row['result'] in ('failed', 'unreachable'):
            print('  %s %s %s: %s: %s' % (name, row['host'], row['printer'], row['result'],
                                           row['reason']), file=sys.stderr)
    return {'run': run, 'received': received, 'report': report, 'rows': rows,
            'recap': recap(run)}


class Signers(object):
    """A GnuPG home with the site's key and another key; signs files with either."""

    def __init__(self, folder):
        self.home = os.path.join(folder, 'gnupg')
        os.mkdir(self.home, 0o700)
        self.gpg = ['gpg', '--homedir', self.home, '--batch', '--pinentry-mode', 'loopback',
                    '--passphrase', '']
        self.fingerprints = {}
        for signer in (SITE_SIGNER, OTHER_SIGNER):
            self.run('--quick-gen-key', signer, 'ed25519', 'sign', '1y')
            listing = self.run('--with-colons', '--fingerprint', signer).decode()
            self.fingerprints[signer] = [line.split(':')[9] for line in listing.splitlines()
                                         if line.startswith('fpr:')][0]
        self.site_key = self.run('--armor', '--export', SITE_SIGNER)

    def run(self, *args):
        return subprocess.run(self.gpg + list(args), check=True, capture_output=True,
                              timeout=fleet_hosts.COMMAND_LIMIT_S).stdout

    def signed_copy(self, source, folder, signer):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, os.path.basename(source))
        shutil.copyfile(source, path)
        self.run('--local-user', self.fingerprints[signer], '--detach-sign', '-o',
                 path + '.sig', path)
        return path

    def close(self):
        subprocess.run(['gpgconf', '--homedir', self.home, '--kill', 'all'],
                       capture_output=True, timeout=fleet_hosts.COMMAND_LIMIT_S)


def site_policy(host):
    """The workstation's own site policy: signatures required, the site's key trusted."""
    policy = os.path.join(host.folder, 'policy')
    os.makedirs(os.path.join(policy, 'trusted-keys'))
    os.chmod(policy, 0o755)
    with open(os.path.join(policy, 'policy.toml'), 'w') as out:
        out.write('require_signature = true\n')
    with open(os.path.join(policy, 'trusted-keys', 'site.asc'), 'wb') as out:
        out.write(SIGNERS.site_key)
    host.env['QTL_POLICY_DIR'] = policy


def set_up_runs():
    files = os.path.join(FLEET.folder, 'files')
    os.mkdir(files)
    settings = os.path.join(files, 'QTL7300.ini')
    with open(settings, 'w', newline='') as out:
        out.write(SETTINGS)
    example = os.path.join(ARGS.examples, 'QTLFW200.MOD')
    firmware = SIGNERS.signed_copy(example, files, SITE_SIGNER)
    # The same file, signed by a key the site does not trust: the module
    # refuses it before it reads any printer.
    untrusted = SIGNERS.signed_copy(example, os.path.join(files, 'untrusted'), OTHER_SIGNER)
    reference = os.path.join(ARGS.examples, 'QTL7300.ref')
    RUNS['inventory'] = FLEET.inventory(
        {
            'qtl_printers': [name for name, _ in PRINTERS],
            'qtl_firmware': [{'src': firmware}],
            'qtl_settings_file': settings,
            'qtl_reference_file': reference,
        },
        {REFUSED_HOST: {'qtl_firmware': [{'src': untrusted}]}})
    unreachable = next(host for host in FLEET.hosts if host.name == UNREACHABLE_HOST)
    RUNS['check'] = rollout('check', {'qtl_max_fail_percentage': 100}, ['--check', '--diff'])
    RUNS['first'] = rollout('first', {}, env={
        'ANSIBLE_CALLBACK_PLUGINS': os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 'callback_plugins'),
        'ANSIBLE_CALLBACKS_ENABLED': 'talvik.qtl.fleet_report,fleet_faults',
        'QTL_FLEET_FAULT_PLAY': ROLLOUT_PLAY,
        'QTL_FLEET_FAULT_NAMESPACE': unreachable.namespace,
    })
    RUNS['second'] = rollout('second', {})
    RUNS['strict'] = rollout('strict', {'qtl_max_fail_percentage': 0})
    # What the reading queries alone send: the identifiers and the settings,
    # read by carrow directly.
    host = FLEET.hosts[0]
    printer = host.printers[0]
    before = len(printer.received())
    host.carrow(['version', '--printer', printer.name])
    host.carrow(['settings', 'diff', settings, '--ref', reference, '--printer', printer.name])
    READING_COMMANDS.update(commands_of(printer.received()[before:]))


def healthy(host, printer):
    return (host, printer) != SILENT and host not in (REFUSED_HOST, UNREACHABLE_HOST)


class FleetCase(unittest.TestCase):
    def assertOnlyRead(self, received, where):
        others = set(commands_of(received)) - READING_COMMANDS
        self.assertEqual(len(others), 0, '%s got %d other commands, such as %r' % (
            where, len(others), sorted(others)[0][:40] if others else None))
        self.assertFalse(COMMIT in received or MODULE_RECORD in received,
                         '%s got a download or a settings write' % (where,))

    def each_printer(self):
        for host in FLEET.hosts:
            for printer in host.printers:
                yield host.name, printer.name


class CheckMode(FleetCase):
    """--check --diff reads every printer it reaches, tells what would change, sends nothing."""

    def test_nothing_but_the_reading_queries_reaches_any_printer(self):
        self.assertTrue(READING_COMMANDS)
        for key, received in RUNS['check']['received'].items():
            with self.subTest(printer=key):
                self.assertOnlyRead(received, key)

    def test_report_says_what_would_change(self):
        report = RUNS['check']['report']
        self.assertTrue(report['check_mode'])
        for key, row in RUNS['check']['rows'].items():
            if not healthy(*key) or key[0] == UNREACHABLE_HOST:
                continue
            with self.subTest(printer=key):
                self.assertEqual(row['result'], 'changed')
                self.assertEqual(row['verdicts'], ['would download'])
                self.assertEqual(row['identifiers_before'], {'mod': OLD_FIRMWARE})
                self.assertEqual(row['settings_changes'], 1)
                self.assertFalse(row['settings_written'])

    def test_diff_shows_the_settings_change(self):
        out = RUNS['check']['run'].stdout
        self.assertIn('-[PRINT]DENSITY=5', out)
        self.assertIn('+[PRINT]DENSITY=7', out)
        self.assertIn('+mod: %s' % NEW_FIRMWARE, out)


class FirstRun(FleetCase):
    """The rollout with its three faults, each reported as what it is."""

    def test_faults_are_reported_as_what_they_are(self):
        rows = RUNS['first']['rows']
        cases = [
            (SILENT, 'failed', "reading the printer's module identifiers failed"),
            ((REFUSED_HOST, 'Talvik Line 1'), 'failed',
             'Refused: signed by a key the site does not trust'),
            ((REFUSED_HOST, 'Talvik Line 2'), 'failed',
             'Refused: signed by a key the site does not trust'),
            ((UNREACHABLE_HOST, 'Talvik Line 1'), 'unreachable', 'could not connect'),
            ((UNREACHABLE_HOST, 'Talvik Line 2'), 'unreachable', 'could not connect'),
        ]
        for key, result, reason in cases:
            with self.subTest(printer=key):
                self.assertEqual(rows[key]['result'], result)
                self.assertIn(reason, rows[key]['reason'])
        # Behind the advice comes what SSH said: "Connection refused" for a
        # new connection, "Broken pipe" when the stopped sshd took a shared
        # connection with it; which one depends on when the batch reached it.
        for printer in ('Talvik Line 1', 'Talvik Line 2'):
            with self.subTest(printer=(UNREACHABLE_HOST, printer)):
                detail = rows[(UNREACHABLE_HOST, printer)]['reason'].split('address: ', 1)
                self.assertEqual(len(detail), 2)
                self.assertTrue(detail[1].strip(), 'the reason lacks what SSH said')

    def test_recap_counts_the_failures_and_the_unreachable_host(self):
        counters = RUNS['first']['recap']
        self.assertEqual(counters[UNREACHABLE_HOST]['unreachable'], 1)
        failed = sorted(host for host, values in counters.items() if values['failed'])
        self.assertEqual(failed, sorted([SILENT[0], REFUSED_HOST]))
        # Two failures in the first batch of 6 stay within 40 %: both batches ran.
        self.assertEqual(len(counters), len(FLEET.hosts))

    def test_every_healthy_printer_took_the_firmware_and_the_settings(self):
        with open(os.path.join(ARGS.examples, 'QTLFW200.MOD'), 'rb') as data:
            image = data.read()
        for key, row in RUNS['first']['rows'].items():
            if not healthy(*key):
                continue
            with self.subTest(printer=key):
                self.assertEqual(row['result'], 'changed')
                self.assertEqual(row['verdicts'], ['verified'])
                fingerprint = SIGNERS.fingerprints[SITE_SIGNER]
                self.assertEqual(row['signatures'], ['signed by %s (%s)' % (SITE_SIGNER,
                                                                           fingerprint)])
                self.assertEqual(row['signers'], [fingerprint])
                self.assertEqual(row['identifiers_before'], {'mod': OLD_FIRMWARE})
                self.assertEqual(row['identifiers_after'], {'mod': NEW_FIRMWARE})
                self.assertTrue(row['settings_written'])
                received = RUNS['first']['received'][key]
                self.assertTrue(image in received, 'the firmware did not reach %s' % (key,))
                self.assertEqual(received.count(COMMIT), 1)

    def test_failed_and_unreachable_printers_got_no_download(self):
        received = RUNS['first']['received']
        for key in self.each_printer():
            if healthy(*key):
                continue
            with self.subTest(printer=key):
                self.assertFalse(MODULE_RECORD in received[key] or COMMIT in received[key],
                                 '%s got a download or a settings write' % (key,))
                if key[0] in (REFUSED_HOST, UNREACHABLE_HOST):
                    self.assertEqual(len(received[key]), 0)

    def test_totals_count_each_printer_once(self):
        totals = RUNS['first']['report']['totals']
        printers = len(FLEET.hosts) * len(PRINTERS)
        self.assertEqual(totals, {
            'hosts': len(FLEET.hosts), 'printers': printers, 'failed': 3, 'unreachable': 2,
            'not reached': 0, 'changed': printers - 5, 'unchanged': 0})
        # Failures first.
        results = [row['result'] for row in RUNS['first']['report']['rows']]
        self.assertEqual(results[:5], ['failed'] * 3 + ['unreachable'] * 2)


class SecondRun(FleetCase):
    """The same rollout again changes nothing and sends no byte to a printer that the first
    run verified: the module knows it from what it noted and the station's history. The
    silent printer, whose state nobody knows, is asked again."""

    def test_recap_changed_nothing(self):
        counters = RUNS['second']['recap']
        self.assertEqual(set(counters), set(host.name for host in FLEET.hosts))
        for host, values in counters.items():
            with self.subTest(host=host):
                self.assertEqual(values['changed'], 0)
        self.assertEqual(counters[UNREACHABLE_HOST]['unreachable'], 1)

    def test_no_byte_reaches_a_printer_whose_state_is_known(self):
        for key, received in RUNS['second']['received'].items():
            with self.subTest(printer=key):
                if key == SILENT:
                    self.assertOnlyRead(received, key)
                else:
                    self.assertEqual(received, b'')

    def test_report_shows_every_healthy_printer_unchanged(self):
        for key, row in RUNS['second']['rows'].items():
            if not healthy(*key):
                continue
            with self.subTest(printer=key):
                self.assertEqual((row['result'], row['verdicts']),
                                 ('unchanged', ['already loaded']))
                self.assertEqual(row['identifiers_after'], {'mod': NEW_FIRMWARE})
                self.assertEqual(row['state_from'], 'history')


class StrictRun(FleetCase):
    """With max_fail_percentage 0 the failure in the first batch stops the rollout."""

    def test_rollout_stops_after_the_first_batch(self):
        strict = RUNS['strict']
        self.assertNotEqual(strict['run'].returncode, 0)
        self.assertEqual(sorted(strict['recap']),
                         [host.name for host in FLEET.hosts[:BATCH]])
        for key, row in strict['rows'].items():
            later = int(key[0][2:]) > BATCH
            with self.subTest(printer=key):
                if later:
                    self.assertEqual(row['result'], 'not reached')
                    self.assertIn('max_fail_percentage', row['reason'])
                    self.assertEqual(len(strict['received'][key]), 0)
                elif healthy(*key):
                    self.assertEqual(row['result'], 'unchanged')
                    self.assertEqual(len(strict['received'][key]), 0)
                else:
                    self.assertEqual(row['result'], 'failed')
        self.assertEqual(strict['report']['host_totals']['not reached'],
                         len(FLEET.hosts) - BATCH)


CHROMIUM = '/usr/bin/chromium'
BROWSER_LIMIT_S = 90


def chromium(page, *options):
    """Headless Chromium on the page, with a profile of its own and nothing fetched from
    outside."""
    profile = os.path.join(FLEET.folder, 'chromium-profile-%d' % len(os.listdir(FLEET.folder)))
    os.mkdir(profile)
    argv = [CHROMIUM, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            '--user-data-dir=' + profile]
    if os.geteuid() == 0:
        argv.append('--no-sandbox')
    return subprocess.run(argv + list(options) + ['file://' + page], capture_output=True,
                          timeout=BROWSER_LIMIT_S, env=dict(os.environ, HOME=profile))


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), 'chromium is missing (Debian package chromium)')
class ReportPage(unittest.TestCase):
    """The first run's HTML page, as headless Chromium renders it."""

    @classmethod
    def setUpClass(cls):
        cls.page = os.path.join(FLEET.folder, 'report-first', 'fleet-report.html')
        cls.dom = chromium(cls.page, '--dump-dom')
        cls.screenshot = os.environ.get('QTL_FLEET_SCREENSHOT') or os.path.join(
            FLEET.folder, 'fleet-report.png')
        cls.shot = chromium(cls.page, '--window-size=1400,1000',
                            '--screenshot=' + cls.screenshot)

    def test_totals_on_the_page_are_the_reports(self):
        self.assertEqual(self.dom.returncode, 0, self.dom.stderr[-2000:])
        dom = self.dom.stdout.decode()
        shown = dict((key, int(value)) for key, value in
                     re.findall(r'data-total="([^"]+)"[^>]*>(\d+)<', dom))
        self.assertEqual(shown, RUNS['first']['report']['totals'])

    def test_table_has_a_row_per_printer_failures_first(self):
        dom = self.dom.stdout.decode()
        rows = dom[dom.index('id="rows"'):]
        body = rows[rows.index('<tbody>'):rows.index('</tbody>')]
        classes = re.findall(r'<tr class="([^"]+)"', body)
        self.assertEqual(len(classes), len(FLEET.hosts) * len(PRINTERS))
        self.assertEqual(classes[:5], ['failed'] * 3 + ['unreachable'] * 2)
        for header in ('host', 'printer', 'module', 'result'):
            self.assertIn('data-sort="%s"' % header, dom)

    def test_page_renders_to_a_screenshot(self):
        self.assertEqual(self.shot.returncode, 0, self.shot.stderr[-2000:])
        with open(self.screenshot, 'rb') as image:
            self.assertEqual(image.read(8), b'\x89PNG\r\n\x1a\n')
        self.assertGreater(os.path.getsize(self.screenshot), 10000)


def main():
    global ARGS, FLEET, SIGNERS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--bin', required=True, help='folder of carrow, qtl-monitor and qtl-printer-sim')
    parser.add_argument('--collections', required=True, help='the folder that holds ansible_collections')
    parser.add_argument('--examples', required=True, help='the sample firmware and reference file')
    parser.add_argument('--hosts', type=int, default=12, help='workstations (12; at least 12)')
    ARGS, rest = parser.parse_known_args()
    ARGS.collections = os.path.abspath(ARGS.collections)
    ARGS.examples = os.path.abspath(ARGS.examples)
    reason = fleet_hosts.why_not_supported()
    if reason is not None:
        print('SKIPPED: the fleet test does not run here: %s.' % reason)
        sys.exit(SKIPPED)
    if shutil.which('gpg') is None:
        print('SKIPPED: the fleet test does not run here: gpg is missing (Debian package gnupg).')
        sys.exit(SKIPPED)
    if ARGS.hosts < 12:
        parser.error('--hosts: the faults need at least 12 workstations')
    fleet_hosts.raise_on_signals()
    # The package check installs the package, and with it the site's signing
    # policy in /etc/qtl, for a while; the workstations roll out unsigned
    # files and wait for it to end (it waits for this test likewise).
    package_lock = open(PACKAGE_LOCK, 'a')
    deadline = time.monotonic() + PACKAGE_LOCK_LIMIT_S
    while True:
        try:
            fcntl.flock(package_lock, fcntl.LOCK_SH | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            if time.monotonic() > deadline:
                sys.exit('the package check held %s for %d s; run the test again after it'
                         % (PACKAGE_LOCK, PACKAGE_LOCK_LIMIT_S))
            time.sleep(0.5)
    if os.path.exists(SITE_POLICY):
        print('SKIPPED: the fleet test does not run here: a site policy is installed in %s '
              '(the test rolls out unsigned files; remove the package first).' % SITE_POLICY)
        sys.exit(SKIPPED)
    started = time.monotonic()
    # The printers at the end-to-end tests' pace, carrow at the pace of the
    # collection's test (a twentieth of the real one at most): a parameter
    # answer that misses its first read window on a busy machine is asked for
    # again, and the settings read takes the second answer before it ends.
    sim_scale = float(os.environ.get('QTL_TIME_SCALE', '0.02'))
    keys = tempfile.mkdtemp(prefix='qtl-fleet-keys-')
    try:
        SIGNERS = Signers(keys)
        FLEET = fleet_hosts.Fleet(ARGS.hosts, ARGS.bin, printers_of, sim_scale=sim_scale,
                                  tool_scale=max(sim_scale * 2.5, 0.05), prepare=site_policy)
        try:
            print('%d workstations up in %.1f s on %s' % (
                ARGS.hosts, time.monotonic() - started, FLEET.subnet), file=sys.stderr)
            set_up_runs()
            program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        finally:
            FLEET.close()
    finally:
        if SIGNERS is not None:
            SIGNERS.close()
        shutil.rmtree(keys, ignore_errors=True)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
