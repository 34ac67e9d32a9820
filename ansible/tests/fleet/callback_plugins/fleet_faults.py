# A fault between the batches of a rollout, for the fleet tests: when the
# play named by QTL_FLEET_FAULT_PLAY starts its second batch, every sshd
# process in the network namespace QTL_FLEET_FAULT_NAMESPACE (the
# workstation's server and its sessions, which a connection kept open by an
# earlier run would reuse) is stopped first, so that the workstation is
# unreachable from then on.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: fleet_faults
type: aggregate
short_description: Stops a workstation's sshd between the first and the second batch
description:
  - For the fleet tests only.
'''

import os
import signal
import subprocess
import time

from ansible.plugins.callback import CallbackBase

STOP_LIMIT_S = 10


def gone(pid):
    try:
        with open('/proc/%d/stat' % pid) as stat:
            return stat.read().rsplit(')', 1)[1].split()[0] == 'Z'
    except (OSError, IndexError):
        return True


def command_of(pid):
    try:
        with open('/proc/%d/comm' % pid) as comm:
            return comm.read().strip()
    except OSError:
        return None


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'fleet_faults'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.batches = 0

    def v2_playbook_on_play_start(self, play):
        if play.get_name() != os.environ.get('QTL_FLEET_FAULT_PLAY'):
            return
        self.batches += 1
        namespace = os.environ.get('QTL_FLEET_FAULT_NAMESPACE')
        if self.batches != 2 or not namespace:
            return
        listed = subprocess.run(['ip', 'netns', 'pids', namespace], capture_output=True,
                                text=True, timeout=STOP_LIMIT_S).stdout
        stopped = []
        for pid in (int(text) for text in listed.split()):
            if command_of(pid) == 'sshd':
                try:
                    os.kill(pid, signal.SIGTERM)
                    stopped.append(pid)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + STOP_LIMIT_S
        while not all(gone(pid) for pid in stopped) and time.monotonic() < deadline:
            time.sleep(0.02)
        self._display.display('fleet_faults: stopped %d sshd processes in %s after the first '
                              'batch' % (len(stopped), namespace))
