#!/usr/bin/env python3
"""The fleet report built from module results of a few workstations, without any host.

    fleet_report_test.py --collections SOURCE/ansible [unittest options]
"""

import argparse
import datetime
import html
import re
import sys
import unittest

report_module = None
callback_module = None

OLD = 'QTL7300 FW 1.23 QTLFW123.MOD'
NEW = 'QTL7300 FW 2.00 QTLFW200.MOD'


def downloaded(printer, verdict='verified', failed=False, msg=None):
    item = {
        'item': printer, 'printer': printer, 'changed': True, 'failed': failed,
        'identifiers_before': {'mod': OLD, 'frm': 'LOADER'},
        'identifiers_after': {'mod': NEW if not failed else OLD, 'frm': 'LOADER'},
        'firmware': [{'module': 'mod', 'action': 'download', 'verdict': verdict,
                      'signature': 'signed by Site <s@example.com> (ABCD)', 'signer': 'ABCD'}],
        'settings': {'changes': [{'key': '[PRINT]DENSITY'}], 'written': not failed},
    }
    if msg:
        item['msg'] = msg
    return item


def refused(printer):
    return {'item': printer, 'failed': True, 'changed': False,
            'msg': 'QTLFW200.MOD is not a .FNT file',
            'invocation': {'module_args': {'firmware': [{'file': '/s/QTLFW200.MOD',
                                                         'type': 'fnt'}]}}}


class Report(unittest.TestCase):
    """Rows, order and totals of a rollout with every kind of result."""

    @classmethod
    def setUpClass(cls):
        printers = ['Line 1', 'Line 2']
        cls.report = report_module.build_report(
            hosts=['ws10', 'ws2', 'ws1', 'ws3', 'ws4'],
            printers=dict((host, printers) for host in ['ws10', 'ws2', 'ws1', 'ws3', 'ws4']),
            results={
                'ws1': [downloaded('Line 1'),
                        downloaded('Line 2', verdict='unconfirmed', failed=True,
                                   msg='no answer \x1b[2J<script>alert(1)</script>')],
                'ws3': [refused('Line 1'), refused('Line 2')],
                # The connection went after the first printer.
                'ws10': [dict(downloaded('Line 1'), changed=False,
                             firmware=[{'module': 'mod', 'action': 'none'}])],
            },
            failures={},
            unreachable={'ws2': 'ssh: connection refused', 'ws10': 'ssh: broken pipe'},
            check_mode=False, now=datetime.datetime(2026, 12, 15, 14, 0, 0))
        cls.data = cls.report['data']

    def test_rows_come_failures_first_then_by_host_in_natural_order(self):
        order = [(row['result'], row['host'], row['printer']) for row in self.data['rows']]
        self.assertEqual(order, [
            ('failed', 'ws1', 'Line 2'),
            ('failed', 'ws3', 'Line 1'),
            ('failed', 'ws3', 'Line 2'),
            ('unreachable', 'ws2', 'Line 1'),
            ('unreachable', 'ws2', 'Line 2'),
            ('unreachable', 'ws10', 'Line 2'),
            ('not reached', 'ws4', 'Line 1'),
            ('not reached', 'ws4', 'Line 2'),
            ('changed', 'ws1', 'Line 1'),
            ('unchanged', 'ws10', 'Line 1'),
        ])

    def test_totals_count_printers_and_hosts_by_their_worst_result(self):
        self.assertEqual(self.data['totals'], {
            'hosts': 5, 'printers': 10, 'failed': 3, 'unreachable': 3, 'not reached': 2,
            'changed': 1, 'unchanged': 1})
        self.assertEqual(self.data['host_totals'], {
            'failed': 2, 'unreachable': 2, 'not reached': 1, 'changed': 0, 'unchanged': 0})
        hosts = [(entry['host'], entry['result']) for entry in self.data['hosts']]
        self.assertEqual(hosts, [('ws1', 'failed'), ('ws2', 'unreachable'), ('ws3', 'failed'),
                                 ('ws4', 'not reached'), ('ws10', 'unreachable')])
        self.assertIn('no answer', self.data['hosts'][0]['reason'])

    def test_each_row_says_what_happened(self):
        rows = dict(((row['host'], row['printer']), row) for row in self.data['rows'])
        cases = [
            # key, module, before, after, verdicts, reason contains
            (('ws1', 'Line 1'), 'mod', {'mod': OLD}, {'mod': NEW}, ['verified'], None),
            (('ws1', 'Line 2'), 'mod', {'mod': OLD}, {'mod': OLD}, ['unconfirmed'], 'no answer'),
            (('ws3', 'Line 1'), 'fnt', None, None, [], 'not a .FNT file'),
            (('ws2', 'Line 1'), '', None, None, [], 'connection refused'),
            (('ws10', 'Line 1'), 'mod', {'mod': OLD}, {'mod': NEW}, ['already loaded'], None),
            (('ws10', 'Line 2'), '', None, None, [], 'broken pipe'),
            (('ws4', 'Line 2'), '', None, None, [], 'max_fail_percentage'),
        ]
        for key, module, before, after, verdicts, reason in cases:
            with self.subTest(row=key):
                row = rows[key]
                self.assertEqual((row['module'], row['identifiers_before'],
                                  row['identifiers_after'], row['verdicts']),
                                 (module, before, after, verdicts))
                if reason is None:
                    self.assertIsNone(row['reason'])
                else:
                    self.assertIn(reason, row['reason'])

    def test_each_download_names_its_signer(self):
        rows = dict(((row['host'], row['printer']), row) for row in self.data['rows'])
        self.assertEqual(rows[('ws1', 'Line 1')]['signers'], ['ABCD'])
        self.assertIn('signed by Site &lt;s@example.com&gt; (ABCD)',
                      report_module.render_html(self.data))
        self.assertEqual(rows[('ws2', 'Line 1')]['signers'], [])

    def test_control_characters_from_outside_are_made_visible(self):
        reason = self.data['rows'][0]['reason']
        self.assertIn('\\x1b[2J', reason)
        self.assertNotIn('\x1b', reason)
        self.assertNotIn('\x1b', self.report['json'])

    def test_page_escapes_what_it_shows_and_carries_the_totals(self):
        page = report_module.render_html(self.data)
        self.assertNotIn('<script>alert', page)
        self.assertIn(html.escape('<script>alert(1)</script>'), page)
        shown = dict(re.findall(r'data-total="([^"]+)"[^>]*>(\d+)<', page))
        self.assertEqual(dict((key, int(value)) for key, value in shown.items()),
                         self.data['totals'])
        # Self-contained: nothing is loaded from elsewhere.
        self.assertIsNone(re.search(r'(src|href)=', page))
        self.assertEqual(page.count('<tr class='), len(self.data['rows']))

    def test_check_mode_says_what_would_be_downloaded(self):
        data = report_module.build_report(
            hosts=['ws1'], printers={'ws1': [None]},
            results={'ws1': [dict(downloaded(None), firmware=[{'module': 'mod',
                                                               'action': 'download'}])]},
            failures={}, unreachable={}, check_mode=True)['data']
        self.assertEqual(data['rows'][0]['verdicts'], ['would download'])
        self.assertIn('id="check-mode"', report_module.render_html(data))


class ReportFileNames(unittest.TestCase):
    def test_a_host_name_never_leaves_the_report_folder(self):
        cases = [('ws01', 'ws01'), ('../etc/passwd', '_etc_passwd'), ('.hidden', 'hidden'),
                 ('a b/c', 'a_b_c'), ('..', '_')]
        for host, name in cases:
            with self.subTest(host=host):
                self.assertEqual(callback_module.file_name(host), name)


def main():
    global report_module, callback_module
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--collections', required=True, help='the folder that holds ansible_collections')
    args, rest = parser.parse_known_args()
    sys.path.insert(0, args.collections)
    from ansible_collections.talvik.qtl.plugins.plugin_utils import fleet_report
    from ansible_collections.talvik.qtl.plugins.callback import fleet_report as callback
    report_module, callback_module = fleet_report, callback
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
