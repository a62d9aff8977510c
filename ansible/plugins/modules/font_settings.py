#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Quillor developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: font_settings
short_description: Set the font settings of the receipt printer attached to the managed host
version_added: 1.0.0
description:
  - Sets the font settings 111, 112, 8 and 9 of a thermal receipt printer to the values given, through the
    C(quillor) command on the managed host.
  - Reads the four settings first and writes only those that differ, so a second run changes nothing.
    With I(verify), reads them back after writing and fails unless the printer holds the values written.
  - The printer acknowledges no write, so only the read-back confirms that it took the values.
  - Every failure names its step (reading, writing or verifying) and what the printer or the port did.
author:
  - Quillor developers
requirements:
  - the C(quillor) command on the managed host, on the PATH or given in I(quillor_path)
  - Python 3.6 or later on the managed host
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - quillor.printers.quillor
attributes:
  check_mode:
    support: full
    details: Reads the settings and reports what would be written; writes nothing.
  diff_mode:
    support: full
    details: The four settings before and after, one per line.
  platform:
    platforms: posix
options:
  port:
    description:
      - The printer, as C(quillor --port) takes it.
      - C(tcp://HOST[:PORT]) for a network printer (port 9100 by default), a device such as C(/dev/usb/lp0) for a USB
        printer, C(serial:/dev/ttyUSB0?baud=38400+parity=none+flow=rts) for a serial printer.
      - C(sim?state=FILE) is the virtual printer inside C(quillor), for tests; the module warns when it answered.
    type: str
    required: true
  settings:
    description:
      - The values wanted, as a dict of setting number to value.
      - The keys are among C(111), C(112), C(8) and C(9); the values are whole numbers from 0 to 65535.
      - Settings not given are left as they are.
    type: dict
    required: true
  verify:
    description:
      - After writing, read the four settings back and fail unless the printer holds the values written.
      - When false, a write that the printer silently lost is reported as changed.
    type: bool
    default: true
notes:
  - The user that runs the module needs access to the port, for example membership of the C(lp) group for
    C(/dev/usb/lp0) or of C(dialout) for a serial port.
  - A network printer serves one host at a time; several tills that share one printer should not run at once
    (give the task C(throttle=1)).
seealso:
  - module: quillor.printers.font_settings_info
"""

EXAMPLES = r"""
- name: Set the receipt fonts of the till's USB printer
  quillor.printers.font_settings:
    port: /dev/usb/lp0
    settings:
      111: 2
      8: 5

- name: Set the fonts of a network printer, with a longer wait for a busy network
  quillor.printers.font_settings:
    port: tcp://192.168.1.50
    settings: "{{ receipt_fonts }}"
    timeout: 5000
  register: fonts

- name: Show what changed
  ansible.builtin.debug:
    msg: "{{ fonts.before }} -> {{ fonts.after }}"
  when: fonts.changed
"""

RETURN = r"""
changed:
  description:
    - Whether a setting differed and was written (or, in check mode, would be written).
    - On a failure, true only when C(quillor) reported the write and verifying it failed.
  returned: always
  type: bool
before:
  description: The four settings as read before writing, keyed by setting number.
  returned: when the settings could be read
  type: dict
  sample: {"111": 0, "112": 1, "8": 2, "9": 3}
after:
  description:
    - The four settings after the run, keyed by setting number.
    - As read back when I(verify) is true and something was written; as predicted in check mode or without I(verify).
  returned: success
  type: dict
  sample: {"111": 2, "112": 1, "8": 5, "9": 3}
written:
  description: The settings that were written (in check mode, that would be written); empty when none differed.
  returned: success
  type: dict
  sample: {"111": 2, "8": 5}
verified:
  description: Whether a read-back confirmed the values written. False when nothing was written or I(verify) is false.
  returned: success
  type: bool
port:
  description: The port, as given.
  returned: always
  type: str
  sample: /dev/usb/lp0
virtual_printer:
  description: Whether the virtual printer inside C(quillor) answered instead of a real printer.
  returned: when quillor ran
  type: bool
step:
  description:
    - On a failure, the step that failed. C(check) the options, C(run) finding or running C(quillor),
      C(read) reading the settings, C(write) writing them, C(verify) reading them back.
  returned: failure
  type: str
  sample: write
printer_step:
  description: On a failure of C(write), the step at which the printer stopped, as C(quillor) names it.
  returned: when quillor named it
  type: str
  sample: entering user setting mode
left_in_user_setting_mode:
  description:
    - On a failure of C(write), whether the printer may still be in user setting mode (it then prints nothing until
      it leaves it); run the task again, or switch the printer off and on.
  returned: when quillor said so
  type: bool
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
    as_text,
    assignments,
    desired_settings,
    fail_task,
    open_quillor,
    warn_if_virtual,
)


def differences(before, after):
    """The settings of `after` whose values differ in `before`."""
    return dict((name, value) for name, value in after.items() if before.get(name) != value)


def apply_settings(module, quillor, desired, result):
    """Reads, writes what differs, reads back; fills `result` as it goes."""
    before = quillor.get("read", "reading the current settings")
    to_write = differences(before, desired)
    predicted = dict(before, **to_write)
    result.update(before=before, written=to_write, changed=bool(to_write))
    if module._diff:
        result["diff"] = dict(
            before=as_text(before),
            after=as_text(predicted),
            before_header="%s (before)" % quillor.port,
            after_header="%s (after)" % quillor.port,
        )
    if not to_write or module.check_mode:
        result["after"] = predicted
        return

    doing = "writing %s" % " ".join(assignments(to_write))
    # A quillor whose set verifies by itself is told not to when verify is off.
    no_verify = not module.params["verify"] and quillor.supports_no_verify()
    quillor.set(to_write, "write", doing, no_verify=no_verify)
    if not module.params["verify"]:
        result["after"] = predicted
        return

    read_back = quillor.get("verify", "verifying: reading the settings back after %s" % doing)
    result["after"] = read_back
    lost = differences(read_back, to_write)
    if lost:
        raise QuillorFailure(
            "verify",
            "verifying failed: after %s the printer reads %s, so it did not keep the values; check the port and "
            "the printer, then run again" % (doing, " ".join(assignments(dict((n, read_back[n]) for n in lost)))),
        )
    result["verified"] = True


def main():
    argument_spec = dict(
        COMMON_ARGUMENT_SPEC,
        settings=dict(type="dict", required=True),
        verify=dict(type="bool", default=True),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    port = module.params["port"]
    result = dict(changed=False, port=port, verified=False)
    quillor = None
    try:
        desired = desired_settings(module.params["settings"])
        quillor = open_quillor(module)
        apply_settings(module, quillor, desired, result)
    except QuillorFailure as failure:
        # A failed write may have reached the printer in part, but nothing
        # confirms what it took: changed and written only when quillor
        # reported the write and verifying it failed.
        result["changed"] = failure.step == "verify"
        if failure.step != "verify":
            result.pop("written", None)
        fail_task(module, failure, quillor, result)

    result["virtual_printer"] = quillor.virtual_printer
    warn_if_virtual(module, quillor)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
