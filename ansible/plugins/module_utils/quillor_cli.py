# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Quillor developers
# MIT License (see LICENSE)
"""Runs the quillor command on the managed host and turns its JSON into
settings or into a failure that names the step and says what to do."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import signal
import subprocess

# The four font settings, in the order that quillor reports them.
SETTING_NUMBERS = ("111", "112", "8", "9")
VALUE_MAX = 65535
TIMEOUT_MAX_MS = 600000

# A quillor run bounds each of its waits by --timeout; a run as a whole is
# stopped after this many seconds plus RUN_BOUND_WAITS times the timeout, so a
# printer that trickles its replies or holds the line cannot hang the play.
RUN_BOUND_BASE_S = 10
RUN_BOUND_WAITS = 10
# How long a stopped run may take to end after SIGTERM before SIGKILL.
STOP_GRACE_S = 2

# The options that both modules share.
COMMON_ARGUMENT_SPEC = dict(
    port=dict(type="str", required=True),
    timeout=dict(type="int", default=2000),
    quillor_path=dict(type="path"),
)


class QuillorFailure(Exception):
    """A step failed. `step` is one of "check", "run", "read", "write",
    "verify"; `details` go into the task's result beside the message."""

    def __init__(self, step, message, **details):
        super(QuillorFailure, self).__init__(message)
        self.step = step
        self.message = message
        self.details = details


def check_timeout(timeout_ms):
    if timeout_ms is None or not 1 <= timeout_ms <= TIMEOUT_MAX_MS:
        raise QuillorFailure(
            "check", "timeout must be from 1 to %d milliseconds, not %s" % (TIMEOUT_MAX_MS, timeout_ms)
        )


def _as_whole_number(text):
    """The value of a decimal whole number given as int or string, else None."""
    if isinstance(text, bool):
        return None
    if isinstance(text, int):
        return text
    text = str(text).strip()
    return int(text) if text.isdigit() else None


def desired_settings(raw):
    """Checks the `settings` option: a dict of setting number to value.
    Returns {"111": 2, ...} with string keys, in quillor's order."""
    if not raw:
        raise QuillorFailure(
            "check", "settings is empty: give at least one of the settings %s" % ", ".join(SETTING_NUMBERS)
        )
    chosen = {}
    for key, value in raw.items():
        number = _as_whole_number(key)
        name = str(number) if number is not None else None
        if name not in SETTING_NUMBERS:
            raise QuillorFailure(
                "check",
                "setting %r is not one of the font settings %s" % (key, ", ".join(SETTING_NUMBERS)),
            )
        if name in chosen:
            raise QuillorFailure("check", "setting %s is given twice" % name)
        whole = _as_whole_number(value)
        if whole is None or not 0 <= whole <= VALUE_MAX:
            raise QuillorFailure(
                "check",
                "setting %s: the value must be a whole number from 0 to %d, not %r" % (name, VALUE_MAX, value),
            )
        chosen[name] = whole
    return dict((name, chosen[name]) for name in SETTING_NUMBERS if name in chosen)


def assignments(settings):
    """"111=2 8=5" for messages, and the same words for the command line."""
    return ["%s=%s" % (name, value) for name, value in settings.items()]


def as_text(settings):
    """One line per setting, for diff mode."""
    return "".join("setting %s: %s\n" % (name, settings[name]) for name in SETTING_NUMBERS if name in settings)


def find_quillor(module, quillor_path):
    """The quillor executable: quillor_path, else quillor on the PATH."""
    if quillor_path:
        if not (os.path.isfile(quillor_path) and os.access(quillor_path, os.X_OK)):
            raise QuillorFailure(
                "run", "quillor_path %s is not an executable file on this host" % quillor_path
            )
        return quillor_path
    found = module.get_bin_path("quillor")
    if not found:
        raise QuillorFailure(
            "run",
            "quillor was not found on the PATH of this host (%s): install it, or give its full path in quillor_path"
            % os.environ.get("PATH", ""),
        )
    return found


def _last_line(text, command_word=""):
    """The last line of quillor's stderr, without its "quillor: COMMAND: "."""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    if not lines:
        return ""
    line = lines[-1]
    prefixes = ["quillor: "] + ([command_word + ": "] if command_word else [])
    for prefix in prefixes:
        if line.startswith(prefix):
            line = line[len(prefix):]
    return line


def _reply_message(reply):
    """What quillor's JSON says went wrong, if it says it."""
    error = reply.get("error") if isinstance(reply, dict) else None
    if isinstance(error, dict) and error.get("message"):
        return error["message"]
    return reply.get("message") if isinstance(reply, dict) else None


def _ended(returncode):
    if returncode < 0:
        try:
            return "was killed by signal %s" % signal.Signals(-returncode).name
        except ValueError:
            return "was killed by signal %d" % -returncode
    return "ended with exit status %d" % returncode


def _run_bounded(command, bound_s):
    """Runs `command` with no input; returns its exit status, stdout and
    stderr as text. Past `bound_s` seconds its process group (a wrapper
    script's children too, so that none holds the pipes) gets SIGTERM, so
    that quillor can take the printer out of user setting mode, then SIGKILL
    after a grace time, and TimeoutExpired is raised."""
    process = subprocess.Popen(
        command,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,
    )
    try:
        stdout, stderr = process.communicate(timeout=bound_s)
    except subprocess.TimeoutExpired:
        for stop in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, stop)
            except OSError:
                pass
            try:
                process.communicate(timeout=STOP_GRACE_S)
                break
            except subprocess.TimeoutExpired:
                continue
        raise
    return process.returncode, stdout.decode("utf-8", "replace"), stderr.decode("utf-8", "replace")


class Quillor(object):
    """One printer port, reached through the quillor command."""

    def __init__(self, executable, port, timeout_ms):
        self.executable = executable
        self.port = port
        self.timeout_ms = timeout_ms
        self.run_bound_s = RUN_BOUND_BASE_S + RUN_BOUND_WAITS * timeout_ms / 1000.0
        self.virtual_printer = False

    def _run(self, words, step, doing):
        """Runs `quillor --json ... WORDS` and returns its JSON object, or
        raises a failure of `step` whose message begins with `doing`."""
        command = [self.executable, "--json", "--port", self.port, "--timeout", str(self.timeout_ms)] + words
        try:
            returncode, stdout, stderr = _run_bounded(command, self.run_bound_s)
        except subprocess.TimeoutExpired:
            raise QuillorFailure(
                step,
                "%s failed: quillor did not end within %g s and was stopped; the printer at %s answers too "
                "slowly or holds the line: check it, or raise timeout" % (doing, self.run_bound_s, self.port),
                cmd=command,
            )
        except OSError as error:
            raise QuillorFailure(step, "%s failed: %s could not be run: %s" % (doing, self.executable, error.strerror))

        details = dict(cmd=command, rc=returncode, stderr=stderr)
        said = _last_line(stderr, words[0])
        reply = None
        try:
            reply = json.loads(stdout)
        except ValueError:
            pass
        if not isinstance(reply, dict):
            reply = None

        if returncode == 2:
            raise QuillorFailure(
                step,
                "%s failed: quillor refused the request: %s" % (doing, _reply_message(reply) or said or "usage error"),
                **details
            )
        if reply is None and returncode == 1 and said:
            # A quillor that writes no JSON for a port that cannot be opened.
            raise QuillorFailure(step, "%s failed: %s" % (doing, said), **details)
        if reply is None:
            raise QuillorFailure(
                step,
                "%s failed: quillor %s without writing its JSON result%s; is %s the quillor command?"
                % (doing, _ended(returncode), ": " + said if said else "", self.executable),
                **details
            )
        self.virtual_printer = reply.get("virtual_printer") is True
        if returncode not in (0, 1):
            raise QuillorFailure(step, "%s failed: quillor %s: %s" % (doing, _ended(returncode), said), **details)
        if (returncode == 0) != (reply.get("ok") is True):
            raise QuillorFailure(
                step,
                "%s failed: quillor ended with exit status %d but its JSON says ok is %s, so the result cannot be "
                "trusted" % (doing, returncode, json.dumps(reply.get("ok"))),
                **details
            )
        details["result"] = reply.get("result")
        details["result_name"] = reply.get("result_name")
        return reply, details

    def get(self, step, doing):
        """The four settings as {"111": N, ...}; a failure if any was not read."""
        reply, details = self._run(["get"], step, doing)
        settings = reply.get("settings") if isinstance(reply.get("settings"), dict) else {}
        errors = reply.get("errors") if isinstance(reply.get("errors"), list) else []
        unread = [name for name in SETTING_NUMBERS if _as_whole_number(settings.get(name)) is None]
        if reply.get("ok") is not True or unread:
            messages = [e.get("message") for e in errors if isinstance(e, dict) and e.get("message")]
            whole = _reply_message(reply) or _last_line(details["stderr"], "get")
            if not messages and whole:
                # A failure of the whole command, such as a port that cannot be opened.
                cause = whole
            elif messages:
                cause = messages[0]
                if len(unread) > 1:
                    others = unread[1:]
                    cause += "; setting%s %s could not be read either" % ("s" if len(others) > 1 else "",
                                                                        ", ".join(others))
            else:
                cause = "settings %s were not read" % ", ".join(unread or SETTING_NUMBERS)
            raise QuillorFailure(
                step, "%s failed: %s" % (doing, cause), settings=settings, errors=errors, **details
            )
        return dict((name, int(settings[name])) for name in SETTING_NUMBERS)

    def supports_no_verify(self):
        """Whether this quillor's set takes --no-verify (set then verifies by
        itself unless told not to)."""
        try:
            returncode, stdout, stderr = _run_bounded([self.executable, "set", "--help"], RUN_BOUND_BASE_S)
        except (OSError, subprocess.TimeoutExpired):
            return False
        return returncode == 0 and "--no-verify" in stdout

    def set(self, values, step, doing, no_verify=False):
        """Writes `values`; a failure unless quillor wrote exactly them."""
        words = ["set"] + (["--no-verify"] if no_verify else []) + assignments(values)
        reply, details = self._run(words, step, doing)
        error = reply.get("error") if isinstance(reply.get("error"), dict) else {}
        if reply.get("ok") is not True:
            message = _reply_message(reply) or _last_line(details["stderr"], "set") or "quillor set failed"
            # A quillor that reads back by itself may find the values lost,
            # or fail to read them back after they went out whole.
            printer_step = str(error.get("step", ""))
            if "verif" in printer_step or printer_step == "reading the written settings back":
                step = "verify"
            raise QuillorFailure(
                step,
                "%s failed: %s" % (doing, message),
                printer_step=error.get("step"),
                left_in_user_setting_mode=error.get("left_in_user_setting_mode"),
                **details
            )
        written = reply.get("written") if isinstance(reply.get("written"), dict) else {}
        written = dict((str(name), value) for name, value in written.items())
        if written != dict(values):
            raise QuillorFailure(
                step,
                "%s failed: quillor reported writing %s, not the %s asked for"
                % (doing, " ".join(assignments(written)) or "nothing", " ".join(assignments(values))),
                **details
            )


def open_quillor(module):
    """Checks the options that both modules share and finds quillor: the
    Quillor that runs the task's commands on its port."""
    check_timeout(module.params["timeout"])
    executable = find_quillor(module, module.params["quillor_path"])
    return Quillor(executable, module.params["port"], module.params["timeout"])


def fail_task(module, failure, quillor, result):
    """Ends the task with `failure`: `result`, the failure's details and step,
    and whether the virtual printer answered when quillor ran."""
    result.update(failure.details, step=failure.step)
    if quillor is not None:
        result["virtual_printer"] = quillor.virtual_printer
    module.fail_json(msg=failure.message, **result)


def warn_if_virtual(module, quillor):
    """Warns that the virtual printer inside quillor answered, not a real printer."""
    if quillor.virtual_printer:
        module.warn("%s is the virtual printer inside quillor, not a real printer" % quillor.port)
