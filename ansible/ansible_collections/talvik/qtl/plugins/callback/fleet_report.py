# -*- coding: utf-8 -*-
# Copyright: 2026 The QTL service tool maintainers. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: fleet_report
type: aggregate
short_description: Writes one report of a rollout over many workstations, as JSON and as an HTML page
version_added: "1.2.0"
description:
  - Follows every play that runs the module M(talvik.qtl.printer) and, at the
    end of the run, writes C(fleet-report.json) for machines and
    C(fleet-report.html) for people into the report folder, and each
    workstation's module results into C(WORKSTATION.json).
  - For each workstation and printer the report holds the module identifiers
    before and after, the verdicts, the settings that changed, the result
    (C(failed), C(unreachable), C(not reached), C(changed), C(unchanged)) and
    why a workstation failed.
  - It is written also when the rollout stopped early (C(max_fail_percentage)),
    when a batch could not be reached or when the run was in check mode.
  - The HTML page is self-contained (no file or address beside it); its table
    sorts by host, printer, module or result, failures first, with the totals
    at the top.
options:
  report_dir:
    description:
      - The report folder. Without it, the extra variable C(qtl_report_dir),
        else C(~/qtl-rollout-report).
    type: path
    env:
      - name: QTL_FLEET_REPORT_DIR
    ini:
      - section: callback_fleet_report
        key: report_dir
requirements:
  - Enable it with C(ANSIBLE_CALLBACKS_ENABLED=talvik.qtl.fleet_report) or
    C(callbacks_enabled) in C(ansible.cfg).
'''

import json
import os
import re

from ansible import context
from ansible.plugins.callback import CallbackBase
from ansible.template import Templar

from ansible_collections.talvik.qtl.plugins.plugin_utils.fleet_report import (
    build_report, render_html, write_file)

PRINTER_ACTIONS = ('talvik.qtl.printer',)


def printer_tasks_in(blocks):
    """Whether any task among the blocks (and the blocks within them) runs the printer module."""
    for block in blocks:
        for task in getattr(block, 'block', []) + getattr(block, 'rescue', []) + \
                getattr(block, 'always', []):
            if hasattr(task, 'block'):
                if printer_tasks_in([task]):
                    return True
            elif task.action in PRINTER_ACTIONS:
                return True
    return False


def file_name(host):
    """A host's name as a file name of the report folder (never a path or a hidden file)."""
    return re.sub(r'[^A-Za-z0-9_.-]', '_', host).lstrip('.') or '_'


def message_of(result):
    return str(result.get('msg') or result.get('stderr') or result.get('reason') or '').strip()


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'talvik.qtl.fleet_report'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.hosts = []          # the workstations of the rollout, in inventory order
        self.printers = {}       # host -> its printer names (None: its default printer)
        self.asked = {}          # host -> what its printer names are asked from, until asked
        self.adopted = set()     # plays whose workstations are in self.hosts
        self.results = {}        # host -> the printer module's result of each printer
        self.failures = {}       # host -> why a task other than the module failed
        self.unreachable = {}    # host -> the connection's error
        self.report_dir = None

    def v2_playbook_on_play_start(self, play):
        if self.report_dir is None:
            self.report_dir = self.get_option('report_dir') or \
                play.get_variable_manager().extra_vars.get('qtl_report_dir') or \
                '~/qtl-rollout-report'
        # A serial play starts once per batch; its workstations are taken at
        # its first batch, all of them, not only the batch's.
        if play._uuid in self.adopted or not printer_tasks_in(play.compile()):
            return
        self.adopted.add(play._uuid)
        manager = play.get_variable_manager()
        for host in manager._inventory.get_hosts(play.hosts, ignore_restrictions=True):
            name = host.get_name()
            if name in self.asked or name in self.printers:
                continue
            self.hosts.append(name)
            # Templated only for a workstation whose results do not name its
            # printers: on many workstations that work, done for each at the
            # play's start, would hold back the first batch.
            self.asked[name] = (manager, play, host)

    def printers_for(self, name):
        """The printer names of a workstation of the rollout (templated on first use)."""
        if name not in self.printers and name in self.asked:
            self.printers[name] = self.printers_of(*self.asked.pop(name))
        return self.printers.get(name)

    @staticmethod
    def printers_of(manager, play, host):
        """The printers the playbook names for a host, or its default printer."""
        try:
            variables = manager.get_vars(play=play, host=host, include_hostvars=False)
            templar = Templar(loader=play._loader, variables=variables)
            names = templar.template(variables.get('qtl_printer_list', '{{ none }}'))
        except Exception:  # a variable the host cannot resolve: the default printer
            names = None
        if not isinstance(names, list) or not names:
            return [None]
        return [str(name) if name else None for name in names]

    def host_of(self, result):
        return result._host.get_name()

    def is_printer_task(self, result):
        return result._task.action in PRINTER_ACTIONS

    def keep(self, result, failed):
        host = self.host_of(result)
        if self.is_printer_task(result):
            # One result per printer: the module's for each printer of a task
            # on several, a loop's items, else the task's own.
            items = result._result.get('printers') or result._result.get('results')
            if result._result.get('printers'):
                items = [dict(item, invocation=result._result.get('invocation'))
                         for item in items]
            if items is None and 'printers' in result._task.args:
                # The task failed before it reached its printers.
                items = [dict(result._result, item=name) for name in self.printers_for(host)
                         or [None]]
            elif items is None:
                items = [dict(result._result, item=result._task.args.get('printer'))]
            self.results[host] = [dict(item) for item in items]
        elif failed and host not in self.failures:
            self.failures[host] = '%s: %s' % (result._task.get_name(), message_of(result._result))

    def v2_runner_on_ok(self, result):
        self.keep(result, failed=False)

    def v2_runner_on_skipped(self, result):
        self.keep(result, failed=False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.keep(result, failed=not ignore_errors)

    def v2_runner_on_unreachable(self, result):
        host = self.host_of(result)
        self.unreachable.setdefault(host, message_of(result._result))

    def v2_playbook_on_stats(self, stats):
        if not self.hosts:
            return
        for host in self.hosts:
            # The results of a workstation that answered name its printers.
            if host not in self.results or host in self.unreachable:
                self.printers_for(host)
        report = build_report(
            hosts=self.hosts, printers=self.printers,
            results=self.results, failures=self.failures, unreachable=self.unreachable,
            check_mode=bool(context.CLIARGS.get('check')))
        folder = os.path.abspath(os.path.expanduser(str(self.report_dir)))
        os.makedirs(folder, exist_ok=True)
        json_path = os.path.join(folder, 'fleet-report.json')
        html_path = os.path.join(folder, 'fleet-report.html')
        write_file(json_path, report['json'])
        write_file(html_path, render_html(report['data']))
        for entry in report['data']['hosts']:
            # Every result of the module on the workstation, for machines.
            detail = dict(entry, printers=self.results.get(entry['host'], []))
            write_file(os.path.join(folder, file_name(entry['host']) + '.json'),
                       json.dumps(detail, indent=2) + '\n')
        totals = report['data']['totals']
        self._display.display(
            'Fleet report: %d workstations, %d printers: %s; see %s' % (
                totals['hosts'], totals['printers'],
                ', '.join('%d %s' % (totals[key], key) for key in report['data']['result_order']),
                html_path))
