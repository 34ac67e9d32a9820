#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The QTL service tool maintainers. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: printer
short_description: Keep the firmware and settings of a QTL7300 printer as a playbook names them
version_added: "1.1.3"
description:
  - Brings the modules loaded in a QTL7300 printer (firmware, loader, fonts,
    FPGA and MSR images) and the printer's settings to the state the task
    names, on the managed host the printer is attached to.
  - Runs the command-line tool C(carrow) of the QTL service tool with
    C(--json) and reads nothing but its JSON objects.
  - For I(firmware) it reads the printer's module identifiers first. A file
    that carries a module identification record which the printer already
    reports is left alone. Every other file is downloaded, and the task fails
    unless the printer confirms the download with the verdict C(verified), or
    C(changed) for a file that carries no record.
  - For I(settings) it compares the settings file with the printer first
    (C(carrow settings diff)), writes it only when a value differs, and reads
    the settings back afterwards to verify them.
  - Every file is checked before the printer is touched; a settings file with
    a parameter that could not be sent fails the task before anything is
    written.
  - After a task that succeeded the module notes, in the user's state folder
    (C($XDG_STATE_HOME/qtl/ansible-printer-state.json)), what the printer
    holds and which record of the station's history (C(carrow history)) was
    its last operation. While that record is still the printer's newest and
    the task asks for the same files and settings (by SHA-256, or a file's
    identifier among those the printer reported), the task is known to
    change nothing and sends the printer no byte. Any other operation on the
    printer from this station, a failed task, another port or node makes it
    ask the printer again; see I(state_from).
options:
  printer:
    description:
      - The name of the printer in the managed host's printer table, as
        C(carrow printers) lists it (letter case does not matter).
      - Without I(printer) and I(device), carrow's own choice applies - the
        default printer when its name begins with C(Talvik), else the only
        printer whose name does.
    type: str
  printers:
    description:
      - Several printers of the managed host, by name; an empty name stands for
        the default printer. Each printer is worked on at the same time as the
        others, in carrow processes of its own, and the result holds one
        result per printer in I(printers).
    type: list
    elements: str
  device:
    description:
      - The device node of the printer (C(/dev/ttyUSB0), C(/dev/usb/lp0),
        C(/dev/serial/by-id/...)), used without adding it to the printer
        table.
    type: path
  firmware:
    description:
      - Files to download into the printer, in this order.
      - The files must be on the managed host; copy them there first, for
        example with M(ansible.builtin.copy).
      - A file without module identification record cannot be recognised in
        the printer, so it is downloaded at every run.
    type: list
    elements: dict
    default: []
    suboptions:
      file:
        description:
          - The file on the managed host.
        type: path
        required: true
      type:
        description:
          - The module type of the file. Without it, the type follows from the
            file name's extension (C(.MOD) firmware, C(.FRM) loader, C(.FNT)
            font, C(.TBF) Asian font, C(.PGA) FPGA image, C(.MSR) MSR
            firmware).
        type: str
        choices: [mod, frm, fnt, tbf, pga, msr]
  settings:
    description:
      - A settings file (INI) on the managed host whose values the printer
        shall hold.
    type: path
  ref:
    description:
      - The printer's reference file (C(.ref)) that lists the parameters of
        I(settings).
      - Without it, the first file ending in C(.ref) in the folder of
        I(settings).
    type: path
  facts:
    description:
      - Return the printer's name, port, device and module identifiers as the
        fact C(qtl_printer) (with I(printers), the list C(qtl_printers)).
    type: bool
    default: false
  state_from:
    description:
      - C(history) - where the module's note and the station's history tell
        that the printer already holds what the task asks for, nothing is sent
        to it; else the printer is asked.
      - C(printer) - always ask the printer. Use it where the printer may have
        been changed from outside this station (another computer on its line,
        a printer swapped on the same node), which the history cannot show.
    type: str
    choices: [history, printer]
    default: history
  from_controller:
    description:
      - The paths of I(firmware), I(settings) and I(ref) are files on the
        controller. The task carries them (and each firmware file's signature
        C(FILE.sig) or C(FILE.asc)) to the managed host inside the module's
        arguments, into a private folder that goes with the task; no copy task
        is needed. A relative path is looked for as M(ansible.builtin.copy)
        looks for its C(src).
    type: bool
    default: false
  file_contents:
    description:
      - Set by the module's action with I(from_controller); not for playbooks.
    type: dict
  executable:
    description:
      - The C(carrow) program to run. Without it, C(carrow) is looked for on
        the managed host's C(PATH).
    type: path
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: Reads the identifiers and the settings, and reports what a run would download and write; nothing is sent to the printer.
  diff_mode:
    support: full
    details: Shows each parameter whose value would change, and the identifier of each module that would be downloaded.
  platform:
    platforms: posix
notes:
  - Each operation takes a printer's time - a version query about 20 to 25
    seconds, a download as long as its file needs - and the printer cannot
    serve two operations at once. Give the tasks of one printer one after the
    other.
  - The printer table, the pace and the other settings of carrow come from
    the environment of the managed host (C(QTL_REGISTRY) and so on); set them
    with the task's C(environment) keyword where needed.
  - The user who runs the module must be allowed to open the printer's node
    (usually as member of the group C(qtl)).
  - carrow keeps a history of each operation in the state folder of that
    user (C(carrow history)).
requirements:
  - The C(carrow) program of the QTL service tool on the managed host.
author:
  - The QTL service tool maintainers
'''

EXAMPLES = r'''
- name: Load firmware 2.00 and the branch settings into the default printer
  talvik.qtl.printer:
    firmware:
      - file: /var/tmp/qtl/QTLFW200.MOD
    settings: /var/tmp/qtl/QTL7300.ini
    ref: /var/tmp/qtl/QTL7300.ref

- name: Load a loader and a font into a named printer, and report its identifiers
  talvik.qtl.printer:
    printer: Talvik QTL7300
    firmware:
      - file: /var/tmp/qtl/QTLLD202.FRM
      - file: /var/tmp/qtl/latin-1.12.bin
        type: fnt
    facts: true

- name: Read the identifiers of the printer at a node as facts
  talvik.qtl.printer:
    device: /dev/ttyUSB0
    facts: true

- name: Roll a firmware file from the controller out to both printers of a host at once
  talvik.qtl.printer:
    printers: [Talvik Line 1, Talvik Line 2]
    from_controller: true
    firmware:
      - file: files/QTLFW200.MOD

- name: Show what a settings change would do, without touching the printer
  talvik.qtl.printer:
    settings: /var/tmp/qtl/QTL7300.ini
  check_mode: true
  diff: true
'''

RETURN = r'''
printer:
  description: The printer's name in the printer table.
  returned: when the printer was asked for its identifiers
  type: str
  sample: Talvik QTL7300
port:
  description: The printer's port.
  returned: when the printer was asked for its identifiers
  type: str
  sample: "COM1:"
device:
  description: The printer's device node.
  returned: when the printer was asked for its identifiers
  type: str
  sample: /dev/ttyUSB0
identifiers_before:
  description:
    - The module identifiers the printer reported before anything was sent,
      per module type (C(mod), C(frm), C(fnt), C(tbf), C(bst), C(pga),
      C(msr)); null for a type it reported none of.
  returned: when I(firmware) or I(facts) is given, or neither I(settings)
  type: dict
  sample: {"mod": "QTL7300 FW 1.23 QTLFW123.MOD", "frm": "LOADER 2.01 QTLLD201.FRM", "msr": null}
identifiers_after:
  description:
    - The module identifiers the printer reported last, after the downloads
      (the same as I(identifiers_before) when nothing was downloaded).
  returned: when I(identifiers_before) is
  type: dict
  sample: {"mod": "QTL7300 FW 2.00 QTLFW200.MOD", "frm": "LOADER 2.01 QTLLD201.FRM", "msr": null}
firmware:
  description: One entry per file of I(firmware), in its order, up to the first that failed.
  returned: when I(firmware) is given
  type: list
  elements: dict
  contains:
    file:
      description: The file, as an absolute path.
      type: str
    type:
      description: Its module type.
      type: str
      sample: mod
    module:
      description: The key of its module type among the identifiers.
      type: str
      sample: mod
    file_identifier:
      description: The module identification record the file carries; null when none.
      type: str
      sample: QTL7300 FW 2.00 QTLFW200.MOD
    signature:
      description:
        - The file's signature as the station judged it - C(signed by NAME <mail> (FINGERPRINT)),
          C(unsigned), or why it is bad. A file the site's policy refuses fails the host before
          any printer is touched.
      type: str
      sample: signed by Site Signer <signer@example.com> (0123456789ABCDEF0123456789ABCDEF01234567)
    signer:
      description: The fingerprint of the key that signed the file; null when it is not signed well.
      type: str
    identifier_before:
      description: The printer's identifier of this module type before the file's turn.
      type: str
    action:
      description: C(none) when the printer already holds the file, else C(download).
      type: str
    downloaded:
      description: Whether the file was sent (false in check mode).
      type: bool
    verdict:
      description:
        - The verdict of the download - C(verified), C(changed), C(mismatch),
          C(unchanged), C(unconfirmed) or C(failed).
      type: str
      sample: verified
    verdict_text:
      description: The verdict in one or two sentences.
      type: str
    identifier_after:
      description: The printer's identifier of this module type after the download.
      type: str
    times:
      description: When the download started and ended, and how long its steps took (milliseconds).
      type: dict
  sample: [{"file": "/var/tmp/qtl/QTLFW200.MOD", "type": "mod", "module": "mod",
            "file_identifier": "QTL7300 FW 2.00 QTLFW200.MOD", "signature": "unsigned",
            "signer": null,
            "identifier_before": "QTL7300 FW 1.23 QTLFW123.MOD", "action": "download",
            "downloaded": true, "verdict": "verified",
            "identifier_after": "QTL7300 FW 2.00 QTLFW200.MOD"}]
settings:
  description: What the settings comparison found and what was written.
  returned: when I(settings) is given
  type: dict
  contains:
    file:
      description: The settings file, as an absolute path.
      type: str
    ref:
      description: The reference file that was used.
      type: str
    changes:
      description: Each parameter whose value in the file differs from the printer's (C(key), C(file), C(printer)).
      type: list
      elements: dict
      sample: [{"key": "[PRINT]DENSITY", "file": "7", "printer": "5"}]
    keys_not_sent:
      description: Parameters a write would not send (C(key), C(reason)).
      type: list
      elements: dict
    written:
      description: Whether the settings were sent to the printer.
      type: bool
    verified:
      description: Whether the printer held every value after the write.
      type: bool
    differences:
      description: Parameters that differ from the file after the write.
      type: list
      elements: dict
verdict:
  description: The verdict of the download that failed the task.
  returned: when a download failed
  type: str
  sample: unconfirmed
carrow_exit_status:
  description: The exit status of the carrow command that failed (0 success, 1 failure, 2 bad command or file).
  returned: on failure
  type: int
  sample: 1
carrow_error:
  description: What went wrong and what to do next, from carrow's JSON result.
  returned: on failure
  type: str
carrow_result:
  description:
    - The failed command's result code (C(result), C(result_hex),
      C(result_name)), its meaning and next step, as carrow reported them.
  returned: on failure, when carrow reported a result code
  type: dict
state_from:
  description:
    - Where the module learnt the printer's state - C(printer) (it was asked)
      or C(history) (the module's note and the station's history; nothing was
      sent).
  returned: when the printer's turn came
  type: str
  sample: history
state_since:
  description: With C(state_from) C(history), the newest operation on the printer in the station's history.
  returned: when I(state_from) is C(history)
  type: str
  sample: the settings write of 2026-12-15T14:02:09Z
printers:
  description: With I(printers), the result of each printer (the keys above, and C(item), C(failed), C(msg)).
  returned: when I(printers) is given
  type: list
  elements: dict
carrow_runs:
  description: Each carrow command that ran, with its exit status and times.
  returned: always
  type: list
  elements: dict
  sample: [{"command": ["version"], "exit_status": 0, "times": {"elapsed_ms": 21840}}]
times:
  description: When the task started and ended (UTC), and how long it took in milliseconds.
  returned: always
  type: dict
  sample: {"started": "2026-12-15T14:01:02Z", "finished": "2026-12-15T14:02:10Z", "elapsed_ms": 68113}
ansible_facts:
  description: The printer's facts.
  returned: when I(facts) is true and the printer answered
  type: complex
  contains:
    qtl_printer:
      description: The printer's C(name), C(port), C(device) and C(identifiers) (after the downloads).
      type: dict
'''

import base64
import hashlib
import json
import os
import shutil
import stat
import tempfile
import threading
import time

from ansible.module_utils.basic import AnsibleModule

CONFIRMED_VERDICTS = ('verified', 'changed')
RESULT_KEYS = ('result', 'result_hex', 'result_name', 'meaning', 'next_step', 'port_holder',
               'access_advice')
# What the module knows of each printer it brought to its state, beside the
# station's history (see StateNote).
STATE_FILE = 'ansible-printer-state.json'
STATE_LIMIT = 4 * 1024 * 1024


class CarrowFailure(Exception):
    """A step that failed: the task's message and the details for its result."""

    def __init__(self, msg, **details):
        super(CarrowFailure, self).__init__(msg)
        self.msg = msg
        self.details = details


def utc_text(seconds):
    return time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(seconds))


def one_line(text):
    return ' '.join(str(text).split())


def failure_reason(answer):
    """What went wrong and what to do next, from the fields of carrow's JSON result."""
    if answer.get('error'):
        return one_line(answer['error'])
    name = answer.get('result_name') or answer.get('result_hex') or 'an error'
    reason = '%s (%s)' % (answer.get('meaning') or 'failure', name)
    if answer.get('next_step'):
        reason += '. What to do: %s' % answer['next_step']
    return one_line(reason)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as data:
        for block in iter(lambda: data.read(1 << 16), b''):
            digest.update(block)
    return digest.hexdigest()


def same_name(left, right):
    return (left or '').casefold() == (right or '').casefold()


class Carrow(object):
    """Runs carrow commands with --json against one printer and keeps a record of each run."""

    def __init__(self, module, executable, target, work_dir):
        self.module = module
        self.executable = executable
        self.target = target
        self.work_dir = work_dir
        self.runs = []

    def run(self, args, what, on_printer=True):
        argv = [self.executable] + args + (self.target if on_printer else []) + ['--json']
        rc, out, err = self.module.run_command(argv, cwd=self.work_dir)
        answer = None
        try:
            answer = json.loads(out.strip())
        except ValueError:
            pass
        if not isinstance(answer, dict):
            self.runs.append({'command': args, 'exit_status': rc})
            raise CarrowFailure(
                '%s: carrow gave no result (exit status %d). Check that %s is the carrow of the '
                'QTL service tool and runs on this host.' % (what, rc, self.executable),
                carrow_exit_status=rc, carrow_error=one_line(err)[-2000:])
        self.runs.append({'command': args, 'exit_status': rc, 'times': answer.get('times')})
        return answer

    def check(self, answer, what, **details):
        """Raises the failure of a command whose result is not a success."""
        if answer.get('success') is True:
            return
        carrow_result = dict((key, answer[key]) for key in RESULT_KEYS if answer.get(key) is not None)
        reason = failure_reason(answer)
        failure = {'carrow_exit_status': answer.get('exit_status'), 'carrow_error': reason}
        if carrow_result:
            failure['carrow_result'] = carrow_result
        failure.update(details)
        raise CarrowFailure('%s failed: %s' % (what, reason), **failure)


def absolute(path):
    return os.path.abspath(path) if path else path


def require_readable(path, what):
    if not os.path.isfile(path) or not os.access(path, os.R_OK):
        raise CarrowFailure('cannot read the %s %s on this host: copy it there first. Nothing was '
                            'sent to the printer.' % (what, path))


def record_digest(record):
    """Names one history record: the SHA-256 of its JSON with sorted members."""
    return hashlib.sha256(json.dumps(record, sort_keys=True).encode('utf-8')).hexdigest()


class Station(object):
    """The printer table and the operation history of this host, read without touching any
    printer."""

    def __init__(self, carrow):
        self.carrow = carrow
        self.table = None
        self.records = None

    def read(self):
        """Reads both; None for what could not be read (the printers are then asked)."""
        try:
            answer = self.carrow.run(['printers'], 'listing the printer table', on_printer=False)
            if answer.get('success') is True and isinstance(answer.get('printers'), list):
                self.table = answer['printers']
        except CarrowFailure:
            self.table = None
        self.records = self.history()

    def history(self):
        try:
            answer = self.carrow.run(['history'], "reading the station's history",
                                     on_printer=False)
        except CarrowFailure:
            return None
        if answer.get('success') is not True or not isinstance(answer.get('operations'), list):
            return None
        return answer['operations']

    def printer(self, name):
        """The printer table's entry of the printer (None: the default printer)."""
        for entry in self.table or []:
            if (same_name(entry.get('name'), name) if name else entry.get('default')):
                return entry
        return None

    @staticmethod
    def newest_record(records, name):
        """The newest record of an operation on the printer, or None."""
        for record in records or []:
            if same_name(record.get('printer'), name):
                return record
        return None


def secure_folder(path):
    """Makes the folder (mode 0700) and checks it: this user's, a folder and not a link, and
    nobody else may write it. The reason when it is not."""
    try:
        os.makedirs(path, mode=0o700, exist_ok=True)
        info = os.lstat(path)
    except OSError as error:
        return 'cannot make %s: %s' % (path, error.strerror)
    if not stat.S_ISDIR(info.st_mode):
        return '%s is a link or not a folder' % path
    if info.st_uid != os.geteuid() or info.st_mode & 0o022:
        return '%s belongs to another user or others may write it' % path
    return None


class StateNote(object):
    """What the module verified on each printer of this host, in the user's state folder
    ($XDG_STATE_HOME/qtl, else ~/.local/state/qtl): the identifiers the printer reported, the
    SHA-256 of each file it holds and of the settings and reference files it holds, and which
    record of the station's history the printer's last operation was. While that record is
    still the newest of the printer, nothing this station did has changed the printer since,
    and a task that asks for the same state is known to change nothing without a byte sent."""

    def __init__(self):
        state_home = os.environ.get('XDG_STATE_HOME') or ''
        if not os.path.isabs(state_home):
            state_home = os.path.join(os.path.expanduser('~'), '.local', 'state')
        self.folder = os.path.join(state_home, 'qtl')
        self.path = os.path.join(self.folder, STATE_FILE)
        self.lock = threading.Lock()

    def read(self):
        """The entries by printer key; {} when there is no note or it cannot be trusted."""
        try:
            fd = os.open(self.path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            return {}
        with os.fdopen(fd, 'rb') as data:
            info = os.fstat(data.fileno())
            if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid() or \
                    info.st_mode & 0o022 or info.st_size > STATE_LIMIT:
                return {}
            try:
                entries = json.loads(data.read().decode('utf-8'))
            except ValueError:
                return {}
        return entries if isinstance(entries, dict) else {}

    def update(self, changes):
        """Sets (entry) or removes (None) the entries of `changes`; the reason when the note
        could not be written."""
        with self.lock:
            problem = secure_folder(self.folder)
            if problem:
                return problem
            entries = self.read()
            for key, entry in changes.items():
                if entry is None:
                    entries.pop(key, None)
                else:
                    entries[key] = entry
            handle, temporary = tempfile.mkstemp(prefix='.printer-state-', dir=self.folder)
            try:
                with os.fdopen(handle, 'w') as out:
                    json.dump(entries, out, indent=1, sort_keys=True)
                os.replace(temporary, self.path)
            except OSError as error:
                os.unlink(temporary)
                return 'cannot write %s: %s' % (self.path, error.strerror)
        return None


def printer_key(entry):
    return '%s\n%s' % ((entry.get('name') or '').casefold(), entry.get('device') or '')


class PrinterTask(object):
    """One printer brought to the task's state."""

    def __init__(self, module, carrow, name, firmware, settings, ref):
        self.module = module
        self.carrow = carrow
        self.name = name
        self.firmware = firmware
        self.settings = settings
        self.ref = ref
        self.params = module.params
        self.result = {'changed': False}
        self.diffs = []
        self.failure = None

    def run(self, station, note):
        """Runs the task; keeps its failure. Returns the entry for the state note: a dict after
        a success, None when the printer's state is not known any more, False to keep the
        note's entry as it is."""
        try:
            if self.known_from_history(station, note):
                self.finish()
                return False
            self.result['state_from'] = 'printer'
            if self.firmware or self.params['facts'] or not self.settings:
                self.read_identifiers()
                self.bring_firmware(self.firmware)
            if self.settings:
                self.bring_settings(self.settings, self.ref)
            self.finish()
        except CarrowFailure as error:
            self.failure = error
            self.finish()
            return None
        return None if self.module.check_mode else self.verified_state()

    def finish(self):
        if self.params['facts'] and 'identifiers_after' in self.result:
            self.result['ansible_facts'] = {'qtl_printer': {
                'name': self.result.get('printer'),
                'port': self.result.get('port'),
                'device': self.result.get('device'),
                'identifiers': self.result['identifiers_after'],
            }}
        if self.module._diff and self.diffs:
            self.result['diff'] = self.diffs

    def known_from_history(self, station, note):
        """Fills the result from the state note when it tells, without a byte to the printer,
        that the printer already holds what the task asks for."""
        if self.params['state_from'] != 'history' or self.params['device']:
            return False
        entry = station.printer(self.name)
        if entry is None or station.records is None:
            return False
        known = note.get(printer_key(entry))
        newest = Station.newest_record(station.records, entry.get('name'))
        if not isinstance(known, dict) or newest is None or \
                known.get('last_record') != record_digest(newest) or \
                known.get('port') != entry.get('port'):
            return False
        identifiers = known.get('identifiers') or {}
        held = known.get('files') or {}
        for item in self.firmware:
            by_identifier = item['file_identifier'] is not None and \
                identifiers.get(item['module']) == item['file_identifier']
            if not by_identifier and held.get(item['module']) != item['sha256']:
                return False
        if self.settings and known.get('settings') != {'sha256': self.settings_sha256(),
                                                       'ref_sha256': self.ref_sha256()}:
            return False
        since = 'the %s of %s' % (newest.get('operation'), newest.get('started'))
        self.result.update({
            'printer': entry.get('name'), 'port': entry.get('port'),
            'device': entry.get('device'), 'state_from': 'history',
            'state_since': since,
        })
        if self.firmware or self.params['facts'] or not self.settings:
            self.result['identifiers_before'] = dict(identifiers)
            self.result['identifiers_after'] = dict(identifiers)
        if self.firmware:
            self.result['firmware'] = [
                dict(item, identifier_before=identifiers.get(item['module']), downloaded=False,
                     action='none') for item in self.firmware]
        if self.settings:
            self.result['settings'] = {
                'file': self.settings, 'ref': known.get('ref') or self.ref, 'changes': [],
                'keys_not_sent': [], 'written': False, 'verified': True}
        return True

    def settings_sha256(self):
        return sha256_of(self.settings) if self.settings else None

    def ref_sha256(self):
        ref = self.result.get('settings', {}).get('ref') or self.ref
        return sha256_of(ref) if ref and os.path.isfile(ref) else None

    def verified_state(self):
        """The state note's entry after a task that succeeded: what the printer holds now."""
        if 'device' not in self.result or 'port' not in self.result:
            return None
        entry = {'name': self.result.get('printer'), 'port': self.result['port'],
                 'device': self.result['device']}
        if 'identifiers_after' in self.result:
            entry['identifiers'] = self.result['identifiers_after']
        files = {}
        for item in self.result.get('firmware') or []:
            if item.get('action') == 'none' or item.get('verdict') in CONFIRMED_VERDICTS:
                files[item['module']] = item['sha256']
        entry['files'] = files
        settings = self.result.get('settings')
        if settings and settings.get('verified') or settings and not settings.get('changes'):
            entry['settings'] = {'sha256': self.settings_sha256(), 'ref_sha256': self.ref_sha256()}
            entry['ref'] = settings.get('ref')
        return entry

    def read_identifiers(self):
        what = "reading the printer's module identifiers"
        answer = self.carrow.run(['version'], what)
        self.carrow.check(answer, what)
        for key in ('printer', 'port', 'device'):
            if answer.get(key) is not None:
                self.result[key] = answer[key]
        self.result['identifiers_before'] = answer.get('identifiers') or {}
        self.result['identifiers_after'] = self.result['identifiers_before']

    def bring_firmware(self, firmware):
        if not firmware:
            return
        done = self.result['firmware'] = []
        diff_before = []
        diff_after = []
        for item in firmware:
            current = self.result['identifiers_after'].get(item['module'])
            entry = dict(item, identifier_before=current, downloaded=False)
            done.append(entry)
            if item['file_identifier'] is not None and current == item['file_identifier']:
                entry['action'] = 'none'
                continue
            entry['action'] = 'download'
            self.result['changed'] = True
            diff_before.append('%s: %s' % (item['module'], current or '-'))
            diff_after.append('%s: %s' % (item['module'], item['file_identifier'] or
                                          '%s (no identifier)' % os.path.basename(item['file'])))
            if not self.module.check_mode:
                self.download(entry)
        if diff_before:
            self.diffs.append({
                'before_header': 'module identifiers in the printer',
                'after_header': 'module identifiers of the files',
                'before': '\n'.join(diff_before) + '\n',
                'after': '\n'.join(diff_after) + '\n',
            })

    def download(self, entry):
        what = 'downloading %s' % entry['file']
        answer = self.carrow.run(['download', entry['file'], '--type', entry['type']], what)
        entry['downloaded'] = True
        for key in ('verdict', 'verdict_text', 'identifier_after', 'times'):
            entry[key] = answer.get(key)
        if isinstance(answer.get('identifiers'), dict):
            self.result['identifiers_after'] = answer['identifiers']
        for key in ('printer', 'port', 'device'):
            if answer.get(key) is not None:
                self.result.setdefault(key, answer[key])
        verdict = answer.get('verdict')
        self.carrow.check(answer, what, verdict=verdict)
        if verdict not in CONFIRMED_VERDICTS:
            raise CarrowFailure(
                '%s: the printer did not confirm it (verdict: %s). %s'
                % (what, verdict, one_line(answer.get('verdict_text') or '')),
                verdict=verdict, carrow_exit_status=answer.get('exit_status'))

    def bring_settings(self, settings, ref):
        ref_args = ['--ref', ref] if ref else []
        what = 'comparing the settings file %s with the printer' % settings
        answer = self.carrow.run(['settings', 'diff', settings] + ref_args, what)
        self.carrow.check(answer, what)
        for key in ('printer', 'port', 'device'):
            if answer.get(key) is not None:
                self.result.setdefault(key, answer[key])
        changes = answer.get('changes') or []
        not_sent = answer.get('keys_not_sent') or []
        outcome = self.result['settings'] = {
            'file': settings,
            'ref': answer.get('reference_file', ref),
            'changes': changes,
            'keys_not_sent': not_sent,
            'written': False,
            'verified': False,
        }
        if not_sent:
            named = '; '.join('%s: %s' % (item.get('key'), item.get('reason', 'not sent'))
                              for item in not_sent)
            raise CarrowFailure(
                'the settings file %s holds %d parameter(s) that a write would not send (%s). '
                'Nothing was written: correct the file and run the task again.'
                % (settings, len(not_sent), named))
        if not changes:
            return
        self.result['changed'] = True
        self.diffs.append({
            'before_header': 'settings of the printer',
            'after_header': settings,
            'before': ''.join('%s=%s\n' % (c.get('key'), c.get('printer', '')) for c in changes),
            'after': ''.join('%s=%s\n' % (c.get('key'), c.get('file', '')) for c in changes),
        })
        if self.module.check_mode:
            return
        what = 'writing the settings file %s' % settings
        answer = self.carrow.run(['settings', 'write', settings, '--verify'] + ref_args, what)
        outcome['written'] = True
        outcome['differences'] = answer.get('differences') or []
        self.carrow.check(answer, what)
        outcome['verified'] = True


def inspect_firmware(module, carrow):
    """Each file's type, module, identification record, SHA-256 and signature; no printer is
    touched."""
    inspected = []
    for entry in module.params['firmware']:
        path = absolute(entry['file'])
        require_readable(path, 'firmware file')
        args = ['download', path, '--dry-run']
        if entry.get('type'):
            args += ['--type', entry['type']]
        what = 'checking the firmware file %s' % path
        answer = carrow.run(args, what, on_printer=False)
        carrow.check(answer, what)
        inspected.append({
            'file': path,
            'type': answer.get('type'),
            'module': answer.get('module'),
            'file_identifier': answer.get('file_identifier'),
            'sha256': sha256_of(path),
            'signature': answer.get('signature'),
            'signer': answer.get('signer'),
        })
    return inspected


def printer_result(task, started):
    result = task.result
    finished = time.time()
    result['carrow_runs'] = task.carrow.runs
    result['times'] = {
        'started': utc_text(started),
        'finished': utc_text(finished),
        'elapsed_ms': int(round((finished - started) * 1000)),
    }
    if task.failure is not None:
        result.update(task.failure.details)
        result['failed'] = True
        result['msg'] = task.failure.msg
    return result


def run_printers(module, executable, names, work_dir, started):
    """The task on each printer, each printer in a thread of its own: the printers of a host
    share its port monitor, which serves each port on its own. The module's result."""
    params = module.params
    station_carrow = Carrow(module, executable, [], work_dir)
    failure = None
    firmware = []
    settings = absolute(params['settings'])
    ref = absolute(params['ref'])
    try:
        firmware = inspect_firmware(module, station_carrow)
        if settings:
            require_readable(settings, 'settings file')
        if ref:
            require_readable(ref, 'reference file')
    except CarrowFailure as error:
        failure = error
    tasks = []
    for index, name in enumerate(names):
        if params['device']:
            target = ['--device', absolute(params['device'])]
        else:
            target = ['--printer', name] if name else []
        folder = os.path.join(work_dir, str(index))
        os.mkdir(folder)
        tasks.append(PrinterTask(module, Carrow(module, executable, target, folder), name,
                                 firmware, settings, ref))
    if failure is None:
        station = Station(station_carrow)
        note = StateNote()
        known = {}
        if params['state_from'] == 'history' and not params['device']:
            station.read()
            known = note.read()
        entries = [None] * len(tasks)

        def work(index, task):
            entries[index] = task.run(station, known)

        threads = [threading.Thread(target=work, args=(index, task))
                   for index, task in enumerate(tasks)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        record_state(module, station, note, tasks, entries)
    for task in tasks:
        if failure is not None:
            task.failure = failure
        printer_result(task, started)
    return station_carrow.runs, tasks


def record_state(module, station, note, tasks, entries):
    """Notes what each printer holds now, against the newest record of the station's history
    for it (what this task did last); forgets the printers whose state is not known."""
    if module.params['state_from'] != 'history' or module.params['device'] or \
            module.check_mode or all(entry is False for entry in entries):
        return
    records = station.history()
    changes = {}
    for task, entry in zip(tasks, entries):
        if entry is False:
            continue
        table = station.printer(task.name)
        if table is None:
            continue
        key = printer_key(table)
        newest = Station.newest_record(records, table.get('name'))
        if entry is None or newest is None or entry.get('device') != table.get('device'):
            changes[key] = None
            continue
        entry['last_record'] = record_digest(newest)
        changes[key] = entry
    problem = note.update(changes)
    if problem:
        for task in tasks:
            task.result.setdefault('warnings', []).append(
                'the next run will ask the printers again: %s' % problem)


def unpack_files(module, folder):
    """Writes the files the action carried from the controller into `folder` and points the
    task's paths at them; the result then shows each file's SHA-256, not its bytes."""
    params = module.params
    contents = params['file_contents']
    os.mkdir(folder, 0o700)
    shown = {}
    for name, text in contents.items():
        if not isinstance(name, str) or '/' in name or name.startswith('.') or \
                not isinstance(text, str):
            module.fail_json(msg='file_contents holds a name that is not a file name: %r'
                                 % (name,))
        data = base64.b64decode(text)
        fd = os.open(os.path.join(folder, name),
                     os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        with os.fdopen(fd, 'wb') as out:
            out.write(data)
        shown[name] = 'sha256:' + hashlib.sha256(data).hexdigest()

    def placed(name):
        if name not in contents:
            module.fail_json(msg='%s was not carried from the controller' % name)
        return os.path.join(folder, name)

    for entry in params['firmware']:
        entry['file'] = placed(entry['file'])
    for key in ('settings', 'ref'):
        if params[key]:
            params[key] = placed(params[key])
    params['file_contents'] = shown


def main():
    module = AnsibleModule(
        argument_spec=dict(
            printer=dict(type='str'),
            printers=dict(type='list', elements='str'),
            device=dict(type='path'),
            firmware=dict(type='list', elements='dict', default=[], options=dict(
                file=dict(type='path', required=True),
                type=dict(type='str', choices=['mod', 'frm', 'fnt', 'tbf', 'pga', 'msr']),
            )),
            settings=dict(type='path'),
            ref=dict(type='path'),
            facts=dict(type='bool', default=False),
            state_from=dict(type='str', default='history', choices=['history', 'printer']),
            from_controller=dict(type='bool', default=False),
            file_contents=dict(type='dict'),
            executable=dict(type='path'),
        ),
        mutually_exclusive=[('printer', 'device', 'printers')],
        required_by={'ref': 'settings'},
        supports_check_mode=True,
    )
    started = time.time()
    if module.params['from_controller'] and module.params['file_contents'] is None:
        module.fail_json(msg='from_controller needs the action of talvik.qtl.printer, which '
                             'runs on the controller: run the module as a task of a playbook.')
    executable = module.params['executable'] or module.get_bin_path('carrow', required=True)
    several = module.params['printers'] is not None
    names = module.params['printers'] if several else [module.params['printer']]
    if several and not names:
        module.fail_json(msg='printers is empty: name at least one printer.')
    # carrow writes its library's log into its current folder; the history
    # keeps a copy, so a private folder that goes with the task is enough.
    work_dir = tempfile.mkdtemp(prefix='qtl-printer-', dir=module.tmpdir)
    try:
        if module.params['from_controller']:
            unpack_files(module, os.path.join(work_dir, 'files'))
        station_runs, tasks = run_printers(module, executable, names, work_dir, started)
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)
    if not several:
        [task] = tasks
        result = task.result
        result['carrow_runs'] = station_runs + result['carrow_runs']
        if result.pop('failed', False):
            module.fail_json(**result)
        module.exit_json(**result)
    results = []
    for name, task in zip(names, tasks):
        results.append(dict(task.result, item=name))
    failed = [item for item in results if item.get('failed')]
    finished = time.time()
    summary = {
        'changed': any(item.get('changed') for item in results),
        'printers': results,
        'carrow_runs': station_runs,
        'times': {'started': utc_text(started), 'finished': utc_text(finished),
                  'elapsed_ms': int(round((finished - started) * 1000))},
    }
    if module._diff:
        diffs = [diff for item in results for diff in item.pop('diff', [])]
        if diffs:
            summary['diff'] = diffs
    facts = [item['ansible_facts']['qtl_printer'] for item in results
             if 'ansible_facts' in item]
    if facts:
        summary['ansible_facts'] = {'qtl_printers': facts}
    if failed:
        module.fail_json(msg='; '.join('%s: %s' % (item['item'], item['msg']) for item in failed),
                         **summary)
    module.exit_json(**summary)


if __name__ == '__main__':
    main()
