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
options:
  printer:
    description:
      - The name of the printer in the managed host's printer table, as
        C(carrow printers) lists it (letter case does not matter).
      - Without I(printer) and I(device), carrow's own choice applies - the
        default printer when its name begins with C(Talvik), else the only
        printer whose name does.
    type: str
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
        fact C(qtl_printer).
    type: bool
    default: false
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

import json
import os
import shutil
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule

CONFIRMED_VERDICTS = ('verified', 'changed')
RESULT_KEYS = ('result', 'result_hex', 'result_name', 'meaning', 'next_step', 'port_holder',
               'access_advice')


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


class PrinterTask(object):
    def __init__(self, module, carrow):
        self.module = module
        self.carrow = carrow
        self.params = module.params
        self.result = {'changed': False}
        self.diffs = []

    def run(self):
        firmware = self.inspect_firmware()
        settings = absolute(self.params['settings'])
        ref = absolute(self.params['ref'])
        if settings:
            require_readable(settings, 'settings file')
        if ref:
            require_readable(ref, 'reference file')
        if firmware or self.params['facts'] or not settings:
            self.read_identifiers()
            self.bring_firmware(firmware)
        if settings:
            self.bring_settings(settings, ref)
        if self.params['facts'] and 'identifiers_after' in self.result:
            self.result['ansible_facts'] = {'qtl_printer': {
                'name': self.result.get('printer'),
                'port': self.result.get('port'),
                'device': self.result.get('device'),
                'identifiers': self.result['identifiers_after'],
            }}
        if self.module._diff and self.diffs:
            self.result['diff'] = self.diffs

    def inspect_firmware(self):
        """Each file's type, module and identification record; the printer is not touched."""
        inspected = []
        for entry in self.params['firmware']:
            path = absolute(entry['file'])
            require_readable(path, 'firmware file')
            args = ['download', path, '--dry-run']
            if entry.get('type'):
                args += ['--type', entry['type']]
            what = 'checking the firmware file %s' % path
            answer = self.carrow.run(args, what, on_printer=False)
            self.carrow.check(answer, what)
            inspected.append({
                'file': path,
                'type': answer.get('type'),
                'module': answer.get('module'),
                'file_identifier': answer.get('file_identifier'),
                'signature': answer.get('signature'),
                'signer': answer.get('signer'),
            })
        return inspected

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


def main():
    module = AnsibleModule(
        argument_spec=dict(
            printer=dict(type='str'),
            device=dict(type='path'),
            firmware=dict(type='list', elements='dict', default=[], options=dict(
                file=dict(type='path', required=True),
                type=dict(type='str', choices=['mod', 'frm', 'fnt', 'tbf', 'pga', 'msr']),
            )),
            settings=dict(type='path'),
            ref=dict(type='path'),
            facts=dict(type='bool', default=False),
            executable=dict(type='path'),
        ),
        mutually_exclusive=[('printer', 'device')],
        required_by={'ref': 'settings'},
        supports_check_mode=True,
    )
    started = time.time()
    executable = module.params['executable'] or module.get_bin_path('carrow', required=True)
    target = []
    if module.params['printer']:
        target = ['--printer', module.params['printer']]
    elif module.params['device']:
        target = ['--device', absolute(module.params['device'])]
    # carrow writes its library's log into its current folder; the history
    # keeps a copy, so a private folder that goes with the task is enough.
    work_dir = tempfile.mkdtemp(prefix='qtl-printer-', dir=module.tmpdir)
    carrow = Carrow(module, executable, target, work_dir)
    task = PrinterTask(module, carrow)
    failure = None
    try:
        task.run()
    except CarrowFailure as error:
        failure = error
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)
    result = task.result
    finished = time.time()
    result['carrow_runs'] = carrow.runs
    result['times'] = {
        'started': utc_text(started),
        'finished': utc_text(finished),
        'elapsed_ms': int(round((finished - started) * 1000)),
    }
    if failure is not None:
        result.update(failure.details)
        module.fail_json(msg=failure.msg, **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
