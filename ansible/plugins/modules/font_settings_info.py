#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Quillor developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: font_settings_info
short_description: Read the font settings of the receipt printer attached to the managed host
version_added: 1.0.0
description:
  - Reads the font settings 111, 112, 8 and 9 of a thermal receipt printer through the C(quillor) command on the
    managed host, and returns them in C(settings) and as the host's fact C(quillor_font_settings).
  - The printer belongs to the managed host, so its settings are facts of that host; when a host has several
    printers, register the result of each instead of reading the fact.
  - Fails unless all four settings were read, with a message that names the first setting that could not be read
    and what the printer or the port did.
author:
  - Quillor developers
requirements:
  - the C(quillor) command on the managed host, on the PATH or given in I(quillor_path)
  - Python 3.6 or later on the managed host
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - quillor.printers.quillor
  - ansible.builtin.action_common_attributes.facts
attributes:
  check_mode:
    support: full
    details: Reads the printer as in a normal run; reading changes nothing.
  diff_mode:
    support: none
  facts:
    support: full
  platform:
    platforms: posix
options:
  port:
    description:
      - The printer, as C(quillor --port) takes it, for example C(tcp://192.168.1.50), C(/dev/usb/lp0) or
        C(serial:/dev/ttyUSB0?baud=38400).
    type: str
    required: true
seealso:
  - module: quillor.printers.font_settings
"""

EXAMPLES = r"""
- name: Read the fonts of the till's printer
  quillor.printers.font_settings_info:
    port: /dev/usb/lp0

- name: Report every till whose printer prints in font B
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }} prints font B"
  when: ansible_facts.quillor_font_settings['112'] == 1
"""

RETURN = r"""
settings:
  description: The four settings, keyed by setting number; on a failure, null for each that was not read.
  returned: success, and on a failure of C(read) when quillor wrote its JSON
  type: dict
  sample: {"111": 0, "112": 1, "8": 2, "9": 3}
port:
  description: The port, as given.
  returned: always
  type: str
  sample: /dev/usb/lp0
virtual_printer:
  description: Whether the virtual printer inside C(quillor) answered instead of a real printer.
  returned: when quillor ran
  type: bool
ansible_facts:
  description: Facts of the managed host.
  returned: success
  type: complex
  contains:
    quillor_font_settings:
      description: The four settings, as in C(settings).
      type: dict
      sample: {"111": 0, "112": 1, "8": 2, "9": 3}
    quillor_printer_port:
      description: The port that they were read from.
      type: str
      sample: /dev/usb/lp0
step:
  description: On a failure, the step that failed. C(check) the options, C(run) finding or running C(quillor),
    C(read) reading the settings.
  returned: failure
  type: str
  sample: read
errors:
  description: On a failure of C(read), what C(quillor) said of each setting that it could not read.
  returned: when quillor said it
  type: list
  elements: dict
rc:
  description: The exit status of the last C(quillor) run (0 success, 1 the printer or the port failed, 2 refused).
  returned: when quillor ran and a step failed
  type: int
stderr:
  description: What the last C(quillor) run wrote on its standard error.
  returned: when quillor ran and a step failed
  type: str
result_name:
  description: The library's result of the last C(quillor) run by name, for example C(QUILLOR_ERR_TIMEOUT).
  returned: when a step failed and the JSON of quillor gave it
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillor.printers.plugins.module_utils.quillor_cli import (
    COMMON_ARGUMENT_SPEC,
    QuillorFailure,
    fail_task,
    open_quillor,
    warn_if_virtual,
)


def main():
    module = AnsibleModule(argument_spec=dict(COMMON_ARGUMENT_SPEC), supports_check_mode=True)
    port = module.params["port"]
    quillor = None
    try:
        quillor = open_quillor(module)
        settings = quillor.get("read", "reading the settings")
    except QuillorFailure as failure:
        fail_task(module, failure, quillor, dict(changed=False, port=port))

    warn_if_virtual(module, quillor)
    module.exit_json(
        changed=False,
        port=port,
        settings=settings,
        virtual_printer=quillor.virtual_printer,
        ansible_facts=dict(quillor_font_settings=settings, quillor_printer_port=port),
    )


if __name__ == "__main__":
    main()
