#!/usr/bin/env python3
"""The talvik.qtl collection run by ansible-playbook against virtual printers.

Two virtual printers (qtl-printer-sim) behind one port monitor (qtl-monitor),
on a registry, runtime folder and state folder of their own in a temporary
folder: "Talvik Line 1" answers like a printer, "Talvik Silent" never reports
its identifiers after a download. The example rollout playbook runs twice
against localhost, then a playbook with check mode, diff mode and the silent
printer. The bytes each printer received are read from its --received file.

    playbook_test.py --bin BUILD/bin --collections SOURCE/ansible \
        --examples SOURCE/examples [unittest options]
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
STACK = None

# Starting a process does not speed up with QTL_TIME_SCALE: real-time bounds,
# only reached when something is broken.
START_LIMIT_S = 20
PLAYBOOK_LIMIT_S = 240

PRINTER = 'Talvik Line 1'
SILENT_PRINTER = 'Talvik Silent'
OLD_FIRMWARE = 'QTL7300 FW 1.23 QTLFW123.MOD'
NEW_FIRMWARE = 'QTL7300 FW 2.00 QTLFW200.MOD'
NEWER_FIRMWARE = 'QTL7300 FW 2.10 QTLFW210.MOD'

# Every parameter of examples/QTL7300.ref, with the printer's values but
# DENSITY (16), which the printer holds as 5.
SETTINGS = ('[PRINT]\r\nDENSITY={density}\r\nDRAFTMODE=0\r\n[INTERFACE]\r\nBAUDRATE=9600\r\n'
            'USBMODE=1\r\n[SYSTEM]\r\nUNITNUMBER=12345\r\n')

# A settings write sends every value and then commits them with this command.
COMMIT = b'\x1b[300/u'


def commands_of(data):
    """The printer commands in received bytes: each ESC with what follows up to the next."""
    return [b'\x1b' + part for part in data.split(b'\x1b')[1:]]


def wait_until(condition, what, process):
    deadline = time.monotonic() + START_LIMIT_S
    while not condition():
        if process.poll() is not None:
            raise RuntimeError('%s ended at its start (status %s)' % (what, process.returncode))
        if time.monotonic() > deadline:
            raise RuntimeError('%s did not come up in time' % what)
        time.sleep(0.05)


class Printer(object):
    """One virtual printer; received() is every byte it got so far."""

    def __init__(self, stack, name, port, sim_args, default):
        self.name = name
        self.link = os.path.join(stack.folder, name.replace(' ', '_'))
        self.received_path = self.link + '.received'
        self.log = open(self.link + '.log', 'wb')
        self.process = subprocess.Popen(
            [os.path.join(ARGS.bin, 'qtl-printer-sim'), '--link', self.link,
             '--received', self.received_path] + sim_args,
            stdout=self.log, stderr=subprocess.STDOUT, env=stack.sim_env)
        wait_until(lambda: os.path.lexists(self.link), 'the virtual printer', self.process)
        stack.carrow(['printers', 'add', name, '--port', port, '--device', self.link] +
                     (['--default'] if default else []))

    def received(self):
        try:
            with open(self.received_path, 'rb') as data:
                return data.read()
        except FileNotFoundError:
            return b''

    def stop(self):
        stop_process(self.process)
        self.log.close()


def stop_process(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Stack(object):
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='qtl-ansible-test-')
        self.work = os.path.join(self.folder, 'work')
        os.mkdir(self.work)
        registry = os.path.join(self.folder, 'registry.reg')
        # The test starts and stops the monitor itself; the read thread polls
        # every 20 ms so that a late answer on a busy machine still counts.
        with open(registry, 'w', newline='') as out:
            out.write('Windows Registry Editor Version 5.00\r\n\r\n'
                      '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\'
                      'Quintal Monitor]\r\n"AutoStart"=dword:00000000\r\n'
                      '"WaitTimeRead"=dword:00000014\r\n')
        # The printers run at the tests' pace; carrow (through ansible) at a
        # twentieth of the real pace at most, so that the printer's answers
        # fall within its read windows on a loaded machine.
        sim_scale = os.environ.get('QTL_TIME_SCALE', '0.02')
        tool_scale = str(max(float(sim_scale), 0.05))
        env = dict(os.environ)
        env.pop('QTL_DEBUG_OUTPUT', None)
        env.update({
            'QTL_REGISTRY': registry,
            'QTL_RUNTIME_DIR': os.path.join(self.folder, 'run'),
            'QTL_EVENTLOG': os.path.join(self.folder, 'events.log'),
            'QTL_MONITOR': os.path.join(ARGS.bin, 'qtl-monitor'),
            'XDG_STATE_HOME': os.path.join(self.folder, 'state'),
            'QTL_HISTORY_DIR': os.path.join(self.folder, 'station'),
            'QTL_TIME_SCALE': tool_scale,
            'PATH': ARGS.bin + os.pathsep + os.environ.get('PATH', ''),
            'ANSIBLE_COLLECTIONS_PATH': ARGS.collections,
            'ANSIBLE_HOME': os.path.join(self.folder, 'ansible-home'),
            'ANSIBLE_LOCAL_TEMP': os.path.join(self.folder, 'ansible-local'),
            'ANSIBLE_REMOTE_TMP': os.path.join(self.folder, 'ansible-remote'),
            'ANSIBLE_NOCOLOR': '1',
            'ANSIBLE_RETRY_FILES_ENABLED': 'false',
            'ANSIBLE_LOCALHOST_WARNING': 'false',
            'ANSIBLE_CALLBACKS_ENABLED': 'talvik.qtl.fleet_report',
        })
        self.env = env
        self.sim_env = dict(env, QTL_TIME_SCALE=sim_scale)
        self.printers = []
        self.monitor_log = open(os.path.join(self.folder, 'monitor.log'), 'wb')
        self.monitor = subprocess.Popen([env['QTL_MONITOR']], stdout=self.monitor_log,
                                        stderr=subprocess.STDOUT, env=self.sim_env)
        socket = os.path.join(env['QTL_RUNTIME_DIR'], 'tvqtllm')
        wait_until(lambda: os.path.exists(socket), 'the port monitor', self.monitor)
        self.inventory = os.path.join(self.folder, 'inventory.ini')
        with open(self.inventory, 'w') as out:
            out.write('[qtl_workstations]\nlocalhost ansible_connection=local '
                      'ansible_python_interpreter=%s\n' % sys.executable)

    def add_printer(self, name, port, sim_args=(), default=False):
        printer = Printer(self, name, port, list(sim_args), default)
        self.printers.append(printer)
        return printer

    def carrow(self, args, accepted=(0,)):
        result = subprocess.run([os.path.join(ARGS.bin, 'carrow')] + args + ['--json'],
                                cwd=self.work, env=self.env, capture_output=True, text=True,
                                timeout=PLAYBOOK_LIMIT_S)
        if result.returncode not in accepted:
            raise RuntimeError('carrow %s failed: %s' % (' '.join(args), result.stderr))
        return json.loads(result.stdout)

    def playbook(self, playbook, extra_vars, options=()):
        vars_file = os.path.join(self.folder, 'vars.json')
        with open(vars_file, 'w') as out:
            json.dump(extra_vars, out)
        return subprocess.run(
            ['ansible-playbook', '-i', self.inventory, '-e', '@' + vars_file] + list(options) +
            [playbook], cwd=self.work, env=self.env, capture_output=True, text=True,
            timeout=PLAYBOOK_LIMIT_S)

    def file(self, name, content):
        path = os.path.join(self.work, name)
        if isinstance(content, bytes):
            with open(path, 'wb') as out:
                out.write(content)
        else:
            with open(path, 'w', newline='') as out:
                out.write(content)
        return path

    def stop(self):
        stop_process(self.monitor)
        self.monitor_log.close()
        for printer in self.printers:
            printer.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def read_json(path):
    """The JSON file's value, or None when the playbook did not write it."""
    try:
        with open(path) as data:
            return json.load(data)
    except FileNotFoundError:
        return None


def recap(run):
    """The PLAY RECAP counters of localhost: {'ok': 3, 'changed': 1, ...}."""
    match = re.search(r'^localhost\s*:\s*(.*)$', run.stdout, re.MULTILINE)
    if match is None:
        return {}
    return dict((key, int(value)) for key, value in re.findall(r'(\w+)=(\d+)', match.group(1)))


class Rollout(unittest.TestCase):
    """The example rollout playbook, twice with the same firmware and settings."""

    @classmethod
    def setUpClass(cls):
        cls.printer = STACK.add_printer(PRINTER, 'COM1:', default=True)
        settings = STACK.file('QTL7300.ini', SETTINGS.format(density=7))
        cls.report = os.path.join(STACK.folder, 'report')
        cls.vars = {
            'qtl_firmware': [{'src': os.path.join(ARGS.examples, 'QTLFW200.MOD')}],
            'qtl_settings_file': settings,
            'qtl_reference_file': os.path.join(ARGS.examples, 'QTL7300.ref'),
            'qtl_report_dir': cls.report,
        }
        rollout = os.path.join(ARGS.collections, 'playbooks', 'rollout.yml')
        other = STACK.file('other.ini', SETTINGS.format(density=3))
        cls.runs = []
        # Twice; again after carrow changed a setting outside the playbook;
        # once more reading the printer whatever the history says.
        for extra in ({}, {}, {}, {'qtl_ask_printers': True}):
            if len(cls.runs) == 2:
                STACK.carrow(['settings', 'write', other, '--ref',
                              cls.vars['qtl_reference_file']])
            before = len(cls.printer.received())
            run = STACK.playbook(rollout, dict(cls.vars, **extra))
            cls.runs.append({
                'run': run,
                'received': cls.printer.received()[before:],
                'result': (read_json(os.path.join(cls.report, 'localhost.json')) or
                           {'printers': [None]})['printers'][0],
                'report': read_json(os.path.join(cls.report, 'fleet-report.json')),
            })
        # What the reading commands alone send: the identifiers and the
        # settings, read by carrow directly.
        before = len(cls.printer.received())
        STACK.carrow(['version'])
        STACK.carrow(['settings', 'diff', settings, '--ref', cls.vars['qtl_reference_file']])
        cls.reading_commands = set(commands_of(cls.printer.received()[before:]))

    def assertRan(self, index):
        run = self.runs[index]['run']
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_first_run_downloads_writes_and_verifies(self):
        self.assertRan(0)
        first = self.runs[0]
        result = first['result']
        self.assertTrue(result['changed'])
        self.assertEqual(recap(first['run']).get('failed'), 0)
        [firmware] = result['firmware']
        self.assertEqual(firmware['action'], 'download')
        self.assertTrue(firmware['downloaded'])
        self.assertEqual(firmware['verdict'], 'verified')
        self.assertEqual(firmware['identifier_before'], OLD_FIRMWARE)
        self.assertEqual(firmware['identifier_after'], NEW_FIRMWARE)
        self.assertEqual(firmware['signature'], 'unsigned')
        self.assertIsNone(firmware['signer'])
        self.assertEqual(result['identifiers_before']['mod'], OLD_FIRMWARE)
        self.assertEqual(result['identifiers_after']['mod'], NEW_FIRMWARE)
        self.assertEqual(result['settings']['changes'],
                         [{'key': '[PRINT]DENSITY', 'file': '7', 'printer': '5'}])
        self.assertTrue(result['settings']['written'])
        self.assertTrue(result['settings']['verified'])
        self.assertEqual(result['settings']['differences'], [])
        self.assertIn('started', result['times'])
        # The whole file went to the printer, and the settings once.
        with open(os.path.join(ARGS.examples, 'QTLFW200.MOD'), 'rb') as data:
            self.assertIn(data.read(), first['received'])
        self.assertEqual(first['received'].count(COMMIT), 1)
        self.assertEqual(first['received'].count(b'\x1b[16;7%u'), 1)

    def test_facts_name_the_printer_port_and_device(self):
        self.assertRan(0)
        facts = self.runs[0]['result']['ansible_facts']['qtl_printer']
        self.assertEqual(facts['name'], PRINTER)
        self.assertEqual(facts['port'], 'COM1:')
        self.assertEqual(facts['device'], self.printer.link)
        self.assertEqual(facts['identifiers']['mod'], NEW_FIRMWARE)

    def test_second_run_changes_nothing_and_sends_nothing(self):
        self.assertRan(1)
        second = self.runs[1]
        result = second['result']
        self.assertFalse(result['changed'])
        self.assertEqual(recap(second['run']).get('changed'), 0, second['run'].stdout)
        self.assertEqual(result['firmware'][0]['action'], 'none')
        self.assertFalse(result['firmware'][0]['downloaded'])
        self.assertEqual(result['settings']['changes'], [])
        self.assertFalse(result['settings']['written'])
        # Known from the first run's state and the station's history: the
        # printer was not asked.
        self.assertEqual(result['state_from'], 'history')
        self.assertIn('settings write', result['state_since'])
        self.assertEqual(result['identifiers_after']['mod'], NEW_FIRMWARE)
        self.assertEqual(second['received'], b'')

    def test_an_operation_since_the_last_run_makes_the_module_ask_the_printer(self):
        self.assertRan(2)
        third = self.runs[2]
        result = third['result']
        self.assertTrue(result['changed'])
        self.assertEqual(result['state_from'], 'printer')
        self.assertEqual(result['firmware'][0]['action'], 'none')
        self.assertEqual(result['settings']['changes'],
                         [{'key': '[PRINT]DENSITY', 'file': '7', 'printer': '3'}])
        self.assertEqual(third['received'].count(COMMIT), 1)
        self.assertNotIn(b'$MOD$', third['received'])

    def test_a_run_that_asks_the_printers_only_reads(self):
        self.assertRan(3)
        fourth = self.runs[3]
        result = fourth['result']
        self.assertFalse(result['changed'])
        self.assertEqual(result['state_from'], 'printer')
        received = commands_of(fourth['received'])
        self.assertTrue(received)
        self.assertLessEqual(set(received), self.reading_commands)
        self.assertNotIn(COMMIT, fourth['received'])
        self.assertNotIn(b'$MOD$', fourth['received'])

    def test_report_sums_up_each_run(self):
        self.assertRan(1)
        [first] = self.runs[0]['report']['rows']
        self.assertEqual((first['result'], first['verdicts'], first['settings_written']),
                         ('changed', ['verified'], True))
        self.assertEqual(first['identifiers_before'], {'mod': OLD_FIRMWARE})
        self.assertEqual(first['identifiers_after'], {'mod': NEW_FIRMWARE})
        [second] = self.runs[1]['report']['rows']
        self.assertEqual((second['result'], second['verdicts'], second['settings_written']),
                         ('unchanged', ['already loaded'], False))
        self.assertEqual(self.runs[1]['report']['totals']['unchanged'], 1)


class CheckModeAndFailures(unittest.TestCase):
    """Check and diff mode on a printer that would change; an unconfirmed download."""

    @classmethod
    def setUpClass(cls):
        cls.printer = STACK.add_printer(PRINTER + ' Check', 'COM3:')
        cls.silent = STACK.add_printer(SILENT_PRINTER, 'COM2:', ['--no-answer', 'report'])
        firmware = STACK.file('QTLFW210.MOD', b'QTL7300 firmware\r\n$MOD$ ' +
                              NEWER_FIRMWARE.encode() + b'\r\n' + bytes(range(256)) * 8)
        settings = STACK.file('check.ini', SETTINGS.format(density=3))
        results = os.path.join(STACK.folder, 'check-results.json')
        before = len(cls.printer.received())
        cls.outcome = STACK.playbook(
            os.path.join(ARGS.collections, 'tests', 'playbooks', 'module_checks.yml'), {
                'qtl_printer': cls.printer.name,
                'qtl_silent_printer': cls.silent.name,
                'qtl_new_firmware': firmware,
                'qtl_settings': settings,
                'qtl_ref': os.path.join(ARGS.examples, 'QTL7300.ref'),
                'qtl_results': results,
            })
        cls.received = cls.printer.received()[before:]
        cls.results = read_json(results) or {}
        before = len(cls.printer.received())
        STACK.carrow(['version', '--printer', cls.printer.name])
        # The check left the printer as it was, so the file still differs:
        # diff's exit status 1.
        STACK.carrow(['settings', 'diff', settings, '--printer', cls.printer.name, '--ref',
                      os.path.join(ARGS.examples, 'QTL7300.ref')], accepted=(1,))
        cls.reading_commands = set(commands_of(cls.printer.received()[before:]))

    def setUp(self):
        self.assertEqual(self.outcome.returncode, 0, self.outcome.stdout + self.outcome.stderr)

    def test_check_mode_reports_the_change_and_sends_nothing(self):
        check = self.results['check']
        self.assertTrue(check['changed'])
        self.assertEqual(check['firmware'][0]['action'], 'download')
        self.assertFalse(check['firmware'][0]['downloaded'])
        self.assertNotIn('verdict', check['firmware'][0])
        self.assertFalse(check['settings']['written'])
        self.assertEqual(check['identifiers_after']['mod'], OLD_FIRMWARE)
        received = commands_of(self.received)
        self.assertTrue(received)
        self.assertLessEqual(set(received), self.reading_commands)
        self.assertNotIn(b'$MOD$', self.received)

    def test_diff_mode_shows_the_settings_and_the_module(self):
        diffs = self.results['check']['diff']
        self.assertIn({'before_header': 'settings of the printer',
                       'after_header': os.path.join(STACK.work, 'check.ini'),
                       'before': '[PRINT]DENSITY=5\n', 'after': '[PRINT]DENSITY=3\n'}, diffs)
        self.assertIn('mod: %s\n' % OLD_FIRMWARE, [d['before'] for d in diffs])
        self.assertIn('mod: %s\n' % NEWER_FIRMWARE, [d['after'] for d in diffs])
        self.assertIn('-[PRINT]DENSITY=5', self.outcome.stdout)
        self.assertIn('+[PRINT]DENSITY=3', self.outcome.stdout)

    def test_unconfirmed_download_fails_with_its_verdict(self):
        failed = self.results['unconfirmed']
        self.assertTrue(failed['failed'])
        self.assertTrue(failed['changed'])
        self.assertEqual(failed['verdict'], 'unconfirmed')
        self.assertEqual(failed['firmware'][0]['verdict'], 'unconfirmed')
        self.assertEqual(failed['carrow_exit_status'], 1)
        self.assertIn('verdict: unconfirmed', failed['msg'])
        self.assertIn('carrow version', failed['carrow_error'])
        self.assertIn(b'$MOD$ ' + NEWER_FIRMWARE.encode(), self.silent.received())


class SignedFiles(unittest.TestCase):
    """Under a policy that requires signatures: the signer is named, an unsigned file fails."""

    @classmethod
    def setUpClass(cls):
        cls.skip = None
        if os.geteuid() != 0 or os.path.exists('/etc/qtl') or shutil.which('gpg') is None:
            cls.skip = ('needs root, gpg and no policy installed in /etc/qtl (the policy must '
                        'belong to root and QTL_POLICY_DIR counts only where none is installed)')
            return
        cls.printer = STACK.add_printer(PRINTER + ' Signed', 'COM4:')
        home = os.path.join(STACK.folder, 'gnupg')
        os.mkdir(home, 0o700)
        gpg = ['gpg', '--homedir', home, '--batch', '--pinentry-mode', 'loopback',
               '--passphrase', '']
        subprocess.run(gpg + ['--quick-gen-key', 'Site Signer <signer@example.com>', 'ed25519',
                              'sign', '1y'], check=True, capture_output=True)
        listing = subprocess.run(gpg + ['--with-colons', '--fingerprint', 'signer@example.com'],
                                 check=True, capture_output=True, text=True).stdout
        cls.fingerprint = [line.split(':')[9] for line in listing.splitlines()
                           if line.startswith('fpr:')][0]
        policy = os.path.join(STACK.folder, 'policy')
        os.makedirs(os.path.join(policy, 'trusted-keys'))
        os.chmod(policy, 0o755)
        with open(os.path.join(policy, 'policy.toml'), 'w') as out:
            out.write('require_signature = true\n')
        with open(os.path.join(policy, 'trusted-keys', 'site.asc'), 'wb') as out:
            out.write(subprocess.run(gpg + ['--armor', '--export', 'signer@example.com'],
                                     check=True, capture_output=True).stdout)
        image = (b'QTL7300 firmware\r\n$MOD$ ' + NEWER_FIRMWARE.encode() + b'\r\n' +
                 bytes(range(256)) * 4)
        signed = STACK.file('SIGNED.MOD', image)
        unsigned = STACK.file('UNSIGNED.MOD', image)
        subprocess.run(gpg + ['--detach-sign', '-o', signed + '.sig', signed], check=True,
                       capture_output=True)
        subprocess.run(['gpgconf', '--homedir', home, '--kill', 'all'], capture_output=True)
        results = os.path.join(STACK.folder, 'signed-results.json')
        STACK.env['QTL_POLICY_DIR'] = policy
        try:
            cls.outcome = STACK.playbook(
                os.path.join(ARGS.collections, 'tests', 'playbooks', 'signed_files.yml'), {
                    'qtl_printer': cls.printer.name,
                    'qtl_signed_firmware': signed,
                    'qtl_unsigned_firmware': unsigned,
                    'qtl_results': results,
                })
        finally:
            del STACK.env['QTL_POLICY_DIR']
        cls.results = read_json(results) or {}

    def setUp(self):
        if self.skip:
            self.skipTest(self.skip)
        self.assertEqual(self.outcome.returncode, 0, self.outcome.stdout + self.outcome.stderr)

    def test_the_signer_of_each_file_is_named(self):
        [firmware] = self.results['signed']['firmware']
        self.assertEqual(firmware['signer'], self.fingerprint)
        self.assertEqual(firmware['signature'], 'signed by Site Signer <signer@example.com> (%s)'
                         % self.fingerprint)
        self.assertEqual(firmware['verdict'], 'verified')

    def test_a_refused_file_fails_the_host_and_reaches_no_printer(self):
        failed = self.results['unsigned']
        self.assertTrue(failed['failed'])
        self.assertIn('Refused: unsigned', failed['msg'])
        self.assertEqual(self.printer.received().count(b'$MOD$ ' + NEWER_FIRMWARE.encode()), 1)


class Documentation(unittest.TestCase):
    def test_ansible_doc_shows_the_module(self):
        run = subprocess.run(['ansible-doc', '--json', 'talvik.qtl.printer'], env=STACK.env,
                             capture_output=True, text=True, timeout=PLAYBOOK_LIMIT_S)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr.strip(), '')
        doc = json.loads(run.stdout)['talvik.qtl.printer']
        self.assertEqual(set(doc['doc']['options']),
                         {'printer', 'printers', 'device', 'firmware', 'settings', 'ref',
                          'facts', 'state_from', 'from_controller', 'file_contents',
                          'executable'})
        self.assertIn('talvik.qtl.printer:', doc['examples'])
        self.assertIn('verdict', doc['return'])


def main():
    global ARGS, STACK
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--bin', required=True, help='folder of carrow, qtl-monitor and qtl-printer-sim')
    parser.add_argument('--collections', required=True, help='the folder that holds ansible_collections')
    parser.add_argument('--examples', required=True, help='the sample firmware and reference file')
    ARGS, rest = parser.parse_known_args()
    ARGS.bin = os.path.abspath(ARGS.bin)
    ARGS.collections = os.path.abspath(ARGS.collections)
    ARGS.examples = os.path.abspath(ARGS.examples)
    if shutil.which('ansible-playbook') is None:
        sys.exit('ansible-playbook is missing: run scripts/install-deps.sh (Debian package '
                 'ansible-core).')
    STACK = Stack()
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        STACK.stop()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
