# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Quillor developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The options of COMMON_ARGUMENT_SPEC in module_utils/quillor_cli.py that
    # both modules describe alike; each module describes port itself.
    DOCUMENTATION = r"""
options:
  timeout:
    description:
      - How long, in milliseconds, each wait of C(quillor) for the printer lasts (C(quillor --timeout)), from 1 to
        600000.
      - A whole run of C(quillor) is stopped after 10 seconds plus 10 times this timeout.
    type: int
    default: 2000
  quillor_path:
    description:
      - The C(quillor) executable on the managed host.
      - By default C(quillor) found on the PATH.
    type: path
"""
