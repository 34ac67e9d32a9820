# -*- coding: utf-8 -*-
# Copyright: 2026 The QTL service tool maintainers. All rights reserved.
"""The controller's side of talvik.qtl.printer. With from_controller the files
the task names are the controller's: they travel inside the module's arguments
(a firmware file's signature FILE.sig or FILE.asc with it), and the module
writes them into its private folder on the managed host. With pipelining the
whole task is then one SSH command, without a temporary folder to make, a file
transfer for each file and a clean-up after them."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import base64
import os

from ansible.errors import AnsibleActionFail, AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.parsing.convert_bool import boolean
from ansible.plugins.action import ActionBase

SIGNATURE_SUFFIXES = ('.sig', '.asc')
# The largest file the printer takes (carrow refuses larger ones); a
# settings or reference file is far smaller.
FILE_LIMIT = 0xFFFFFF


class ActionModule(ActionBase):
    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args.copy()
        if not boolean(args.get('from_controller', False), strict=False):
            result.update(self._execute_module(module_args=args, task_vars=task_vars))
            return result
        contents = {}
        try:
            firmware = []
            for entry in args.get('firmware') or []:
                entry = dict(entry)
                if entry.get('file'):
                    entry['file'] = self.carry(entry['file'], contents, signature=True)
                firmware.append(entry)
            args['firmware'] = firmware
            for key in ('settings', 'ref'):
                if args.get(key):
                    args[key] = self.carry(args[key], contents)
        except AnsibleActionFail as failure:
            result.update(failed=True, msg=to_text(failure))
            return result
        args['file_contents'] = contents
        result.update(self._execute_module(module_args=args, task_vars=task_vars))
        return result

    def carry(self, path, contents, signature=False):
        """Puts one controller file (and its signature) into `contents`; the name the module
        gives its copy. The name keeps the file's own behind a number, so that its extension
        still tells its type and two files of the same name do not meet."""
        try:
            source = self._loader.get_real_file(self._find_needle('files', path))
        except AnsibleError as error:
            raise AnsibleActionFail('cannot read %s on the controller: %s. Nothing was sent to '
                                    'the printer.' % (path, to_text(error)))
        name = '%d-%s' % (len(contents), os.path.basename(source))
        contents[name] = self.read(source)
        if signature:
            for suffix in SIGNATURE_SUFFIXES:
                if os.path.isfile(source + suffix):
                    contents[name + suffix] = self.read(source + suffix)
        return name

    @staticmethod
    def read(path):
        try:
            with open(path, 'rb') as data:
                content = data.read(FILE_LIMIT + 1)
        except (IOError, OSError) as error:
            raise AnsibleActionFail('cannot read %s on the controller: %s. Nothing was sent to '
                                    'the printer.' % (path, to_text(error)))
        if len(content) > FILE_LIMIT:
            raise AnsibleActionFail('%s is larger than any file the printer takes (%d bytes at '
                                    'most). Nothing was sent to the printer.'
                                    % (path, FILE_LIMIT))
        return base64.b64encode(content).decode('ascii')
