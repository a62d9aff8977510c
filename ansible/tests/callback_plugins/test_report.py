# Copyright (c) 2026 The Quillor developers
# MIT License (see LICENSE)
"""Writes every task's result per host and the recap of a playbook run to
the JSON file $QUILLOR_TEST_REPORT, for the collection's tests."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: test_report
type: aggregate
short_description: the results of a run as one JSON file, for the tests
description:
  - Writes the result of every task per host, and the recap per host, to the JSON file named by QUILLOR_TEST_REPORT.
requirements:
  - enabled in callbacks_enabled
"""

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "test_report"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.tasks = {}

    def _record(self, result, **outcome):
        hosts = self.tasks.setdefault(result._task.get_name(), {})
        hosts[result._host.get_name()] = dict(result._result, **outcome)

    def v2_runner_on_ok(self, result):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_playbook_on_stats(self, stats):
        report = dict(tasks=self.tasks, stats=dict((host, stats.summarize(host)) for host in sorted(stats.processed)))
        with open(os.environ["QUILLOR_TEST_REPORT"], "w") as out:
            json.dump(report, out)
