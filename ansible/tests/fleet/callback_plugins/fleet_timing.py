# When each task started and ended on each host, for the fleet benchmark: at
# the end of the run it writes one JSON list of {host, task, started, ended,
# carrow_ms, module_ms} (monotonic seconds; carrow_ms is the time the printer
# module's carrow commands took on the host, module_ms the module's own time
# there) into the file QTL_FLEET_TIMING names.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: fleet_timing
type: aggregate
short_description: Writes when each task started and ended on each host
description:
  - For the fleet benchmark only.
'''

import json
import os
import time

from ansible.plugins.callback import CallbackBase


def carrow_ms(result):
    """The milliseconds the module's carrow commands took, from its result (all items)."""
    items = (result.get('printers') or result.get('results') or []) + [result]
    total = 0
    for item in items:
        for run in item.get('carrow_runs') or []:
            total += ((run.get('times') or {}).get('elapsed_ms') or 0)
    return total


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'fleet_timing'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.started = {}
        self.entries = []
        self.play_started = None

    def v2_playbook_on_play_start(self, play):
        if self.play_started is None:
            self.play_started = time.monotonic()

    def v2_runner_on_start(self, host, task):
        self.started[(host.get_name(), task._uuid)] = time.monotonic()

    def ended(self, result):
        host = result._host.get_name()
        started = self.started.pop((host, result._task._uuid), None)
        self.entries.append({'host': host, 'task': result._task.get_name(),
                             'started': started, 'ended': time.monotonic(),
                             'carrow_ms': carrow_ms(result._result),
                             'module_ms': (result._result.get('times') or {}).get('elapsed_ms')})

    v2_runner_on_ok = ended
    v2_runner_on_skipped = ended
    v2_runner_on_unreachable = ended

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.ended(result)

    def v2_playbook_on_stats(self, stats):
        path = os.environ.get('QTL_FLEET_TIMING')
        if path:
            with open(path, 'w') as out:
                json.dump({'play_started': self.play_started, 'ended': time.monotonic(),
                           'entries': self.entries}, out)
