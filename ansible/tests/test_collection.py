#!/usr/bin/env python3
# Copyright (c) 2026 The Quillor developers
# MIT License (see LICENSE)
"""Tests of the quillor.printers collection, run by ansible/tests/run.sh:

  test_collection.py WORK_DIR BUILD_DIR

WORK_DIR holds `printers` (lines "NAME tcp://127.0.0.1:PORT" of the virtual
printers that run.sh started, each keeping its settings in NAME.json and
logging to NAME.log); the tests write their inventory and Ansible's files
there. BUILD_DIR holds quillor."""

import importlib.util
import json
import os
import re
import stat
import subprocess
import sys
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.dirname(HERE)
FIXTURES = os.path.join(HERE, "fixtures")
EXAMPLES = os.path.join(COLLECTION, "examples")
MODULES = ("quillor.printers.font_settings", "quillor.printers.font_settings_info")
PLAYBOOK_BOUND_S = 60

WORK = BUILD = None  # set from the command line


def load_module_utils():
    """The shared code of the modules, imported without Ansible: it needs
    only the standard library. No bytecode is left in the tree."""
    sys.dont_write_bytecode = True
    path = os.path.join(COLLECTION, "plugins", "module_utils", "quillor_cli.py")
    module_spec = importlib.util.spec_from_file_location("quillor_cli", path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


quillor_cli = load_module_utils()

FRESH = {"111": 0, "112": 1, "8": 2, "9": 3}
DESIRED = {"111": 2, "112": 1, "8": 5}  # 112 already holds 1 on every printer
CHECKED = {"111": 3, "9": 7}
AFTER_DESIRED = {"111": 2, "112": 1, "8": 5, "9": 3}

# The tills whose printers work, and what the first run must write to each.
HEALTHY = {
    "till-1": {"111": 2, "8": 5},
    "till-2": {"8": 5},  # its printer holds 111=2 already
    "till-3": {"111": 2, "8": 5},
    "till-4": {"111": 2, "8": 5},  # the virtual printer inside quillor
}
TCP_TILLS = ("till-1", "till-2", "till-3")

# The tills that must fail, each alone: the step, the start of the message
# and a part of the cause that it must name.
FAULTY = {
    "till-no-ack": ("write", "writing 111=2 8=5 failed: entering user setting mode failed:", "refused"),
    "till-silent": ("read", "reading the current settings failed: setting 111 could not be read:", "in time"),
    "till-lost-writes": ("verify", "verifying failed: after writing 111=2 8=5 the printer reads 111=0 8=2", ""),
    "till-no-quillor": ("run", "quillor_path %s is not an executable file", ""),
    "till-unplugged": ("read", "reading the current settings failed: ", "connection refused"),
}


def state_of(name):
    """The settings that a virtual printer keeps in its state file."""
    with open(os.path.join(WORK, name + ".json")) as state:
        settings = json.load(state)["settings"]
    return dict((number, settings[number]) for number in quillor_cli.SETTING_NUMBERS)


def writes_logged(name):
    """The values of every set command that a TCP virtual printer logged."""
    with open(os.path.join(WORK, name + ".log")) as log:
        return re.findall(r"\(set customized values\): (.*?) \[", log.read())


class Inventory:
    """The test inventory: the TCP printers of run.sh, the in-process one,
    and tills whose quillor is missing or lies."""

    @staticmethod
    def write():
        with open(os.path.join(WORK, "printers")) as lines:
            ports = dict(line.split() for line in lines if line.strip())
        hosts = dict((name, dict(printer_port=port)) for name, port in ports.items())
        hosts["till-4"] = dict(printer_port="sim?state=%s/till-4.json" % WORK)
        hosts["till-silent"]["printer_timeout"] = 200
        hosts["till-lost-writes"] = dict(
            printer_port="sim?state=%s/till-lost-writes.json" % WORK,
            quillor_path=os.path.join(FIXTURES, "lying-quillor"),
        )
        hosts["till-unverified"] = dict(
            printer_port="sim?state=%s/till-unverified.json" % WORK,
            quillor_path=os.path.join(FIXTURES, "lying-quillor"),
            printer_verify=False,
        )
        hosts["till-no-quillor"] = dict(printer_port="tcp://127.0.0.1:9", quillor_path=missing_quillor())
        inventory = {
            "all": {
                "vars": {
                    "ansible_connection": "local",
                    "ansible_python_interpreter": "{{ ansible_playbook_python }}",
                    "receipt_fonts": DESIRED,
                },
                "children": {"tills": {"hosts": hosts}},
            }
        }
        path = os.path.join(WORK, "inventory.json")
        with open(path, "w") as out:
            json.dump(inventory, out, indent=2)
        return path


def missing_quillor():
    return os.path.join(WORK, "missing", "quillor")


def ansible_environment():
    """Ansible confined to WORK: the collection from this tree (no system
    collections, no galaxy), no user configuration, quillor on the PATH."""
    collections = os.path.join(WORK, "collections")
    link = os.path.join(collections, "ansible_collections", "quillor", "printers")
    if not os.path.islink(link):
        os.makedirs(os.path.dirname(link))
        os.symlink(COLLECTION, link)
    config = os.path.join(WORK, "ansible.cfg")
    open(config, "w").close()
    environment = dict(os.environ)
    environment.update(
        ANSIBLE_CONFIG=config,
        ANSIBLE_HOME=os.path.join(WORK, "ansible-home"),
        ANSIBLE_LOCAL_TEMP=os.path.join(WORK, "ansible-local"),
        ANSIBLE_REMOTE_TEMP=os.path.join(WORK, "ansible-remote"),
        ANSIBLE_COLLECTIONS_PATH=collections,
        ANSIBLE_COLLECTIONS_SCAN_SYS_PATH="false",
        ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, "callback_plugins"),
        ANSIBLE_CALLBACKS_ENABLED="test_report",
        ANSIBLE_LOAD_CALLBACK_PLUGINS="true",
        ANSIBLE_FORKS="16",
        ANSIBLE_NOCOLOR="true",
        ANSIBLE_RETRY_FILES_ENABLED="false",
        PATH=BUILD + os.pathsep + environment.get("PATH", ""),
        XDG_STATE_HOME=os.path.join(WORK, "state"),
        QUILLOR_REAL=os.path.join(BUILD, "quillor"),
        QUILLOR_FAKE_LOG=os.path.join(WORK, "lying-quillor.log"),
    )
    return environment


def run_ansible(command):
    """Runs an Ansible command; returns it and what the test_report
    callback recorded: {"tasks": {TASK: {HOST: RESULT}}, "stats": ...}."""
    report_path = os.path.join(WORK, "report.json")
    if os.path.exists(report_path):
        os.remove(report_path)
    environment = dict(ansible_environment(), QUILLOR_TEST_REPORT=report_path)
    process = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=PLAYBOOK_BOUND_S)
    try:
        with open(report_path) as report:
            return process, json.load(report)
    except (OSError, ValueError) as error:
        raise AssertionError("%s left no report (%s):\n%s\n%s" % (command[0], error, process.stdout, process.stderr))


class Play:
    """One ansible-playbook run, its per-host results and its recap."""

    def __init__(self, playbook, *options, extra_vars=None):
        command = ["ansible-playbook", "-i", os.path.join(WORK, "inventory.json")]
        if extra_vars:
            command += ["--extra-vars", json.dumps(extra_vars)]
        command += list(options) + [os.path.join(EXAMPLES, playbook)]
        process, report = run_ansible(command)
        self.rc = process.returncode
        self.output = process.stdout + process.stderr
        self.stats = report["stats"]
        self.tasks = report["tasks"]

    def result(self, task, host):
        return self.tasks[task][host]


SET_TASK = "Set the font settings"
SAY_TASK = "Say what was written, or in check mode what would be"
READ_TASK = "Read the font settings"


class PlaybookTest(unittest.TestCase):
    """The example playbooks against every till, in the order of a rollout:
    a first run with diff, a second run, a check run with other values, a
    report."""

    @classmethod
    def setUpClass(cls):
        Inventory.write()
        cls.first = Play("set-fonts.yml", "--diff")
        cls.states_after_first = dict((name, state_of(name)) for name in HEALTHY)
        cls.writes_after_first = dict((name, writes_logged(name)) for name in TCP_TILLS)
        cls.second = Play("set-fonts.yml")
        cls.writes_after_second = dict((name, writes_logged(name)) for name in TCP_TILLS)
        cls.states_before_check = dict((name, state_of(name)) for name in HEALTHY)
        cls.check = Play("set-fonts.yml", "--check", "--diff", extra_vars={"receipt_fonts": CHECKED})
        cls.writes_after_check = dict((name, writes_logged(name)) for name in TCP_TILLS)
        cls.report = Play("report-fonts.yml")

    def test_first_run_changes_every_healthy_till_and_writes_only_what_differs(self):
        for host, written in HEALTHY.items():
            with self.subTest(host=host):
                result = self.first.result(SET_TASK, host)
                self.assertFalse(result.get("failed"), result.get("msg"))
                self.assertTrue(result["changed"])
                self.assertEqual(result["written"], written)
                self.assertEqual(result["before"], dict(FRESH, **{"111": 2} if host == "till-2" else {}))
                self.assertEqual(result["after"], AFTER_DESIRED)
                self.assertTrue(result["verified"])
                self.assertEqual(self.states_after_first[host], AFTER_DESIRED)
                self.assertEqual(self.first.stats[host]["changed"], 1)

    def test_first_run_sends_one_set_command_per_tcp_printer(self):
        for host in TCP_TILLS:
            with self.subTest(host=host):
                expected = set("%s=%d" % item for item in HEALTHY[host].items())
                self.assertEqual([set(values.split()) for values in self.writes_after_first[host]], [expected])

    def test_first_run_shows_the_diff_of_each_till(self):
        result = self.first.result(SET_TASK, "till-1")
        self.assertEqual(
            result["diff"],
            {
                "before": "setting 111: 0\nsetting 112: 1\nsetting 8: 2\nsetting 9: 3\n",
                "after": "setting 111: 2\nsetting 112: 1\nsetting 8: 5\nsetting 9: 3\n",
                "before_header": "%s (before)" % result["port"],
                "after_header": "%s (after)" % result["port"],
            },
        )

    def test_a_faulty_till_fails_alone_with_the_step_in_its_message(self):
        self.assertEqual(self.first.rc, 2, self.first.output)
        for host, (step, message, cause) in FAULTY.items():
            with self.subTest(host=host):
                result = self.first.result(SET_TASK, host)
                self.assertTrue(result.get("failed"))
                self.assertEqual(result["step"], step)
                expected = message % missing_quillor() if "%s" in message else message
                self.assertTrue(result["msg"].startswith(expected), result["msg"])
                self.assertIn(cause, result["msg"].lower())
                self.assertEqual(self.first.stats[host]["failures"], 1)
        for host in HEALTHY:
            self.assertEqual(self.first.stats[host]["failures"], 0)

    def test_a_failed_write_names_the_printer_step_and_leaves_the_printer_unchanged(self):
        result = self.first.result(SET_TASK, "till-no-ack")
        self.assertEqual(result["printer_step"], "entering user setting mode")
        self.assertFalse(result["changed"])
        self.assertNotIn("written", result)
        self.assertEqual(writes_logged("till-no-ack"), [])

    def test_a_lost_write_is_found_only_by_verifying(self):
        lost = self.first.result(SET_TASK, "till-lost-writes")
        self.assertTrue(lost["changed"])
        self.assertEqual(lost["after"], FRESH)
        unverified = self.first.result(SET_TASK, "till-unverified")
        self.assertFalse(unverified.get("failed"), unverified.get("msg"))
        self.assertTrue(unverified["changed"])
        self.assertFalse(unverified["verified"])
        # Reading first, the second run sees that the values never arrived.
        self.assertTrue(self.second.result(SET_TASK, "till-unverified")["changed"])
        with open(os.path.join(WORK, "lying-quillor.log")) as log:
            sets = [line.split() for line in log if " set " in line]
        by_port = dict((words[words.index("--port") + 1], words) for words in sets)
        self.assertIn("--no-verify", by_port["sim?state=%s/till-unverified.json" % WORK])
        self.assertNotIn("--no-verify", by_port["sim?state=%s/till-lost-writes.json" % WORK])

    def test_the_virtual_printer_inside_quillor_is_named_in_a_warning(self):
        result = self.first.result(SET_TASK, "till-4")
        self.assertTrue(result["virtual_printer"])
        self.assertIn("is the virtual printer inside quillor, not a real printer", " ".join(result["warnings"]))
        self.assertFalse(self.first.result(SET_TASK, "till-1")["virtual_printer"])

    def test_second_run_changes_none(self):
        for host in HEALTHY:
            with self.subTest(host=host):
                result = self.second.result(SET_TASK, host)
                self.assertFalse(result.get("failed"), result.get("msg"))
                self.assertFalse(result["changed"])
                self.assertEqual(result["written"], {})
                self.assertEqual(result["before"], AFTER_DESIRED)
                self.assertEqual(self.second.stats[host]["changed"], 0)
        self.assertEqual(self.writes_after_second, self.writes_after_first)

    def test_check_mode_reports_what_would_change_and_writes_nothing(self):
        for host in HEALTHY:
            with self.subTest(host=host):
                result = self.check.result(SET_TASK, host)
                self.assertFalse(result.get("failed"), result.get("msg"))
                self.assertTrue(result["changed"])
                self.assertEqual(result["written"], CHECKED)
                self.assertEqual(result["after"], dict(AFTER_DESIRED, **CHECKED))
                self.assertFalse(result["verified"])
                self.assertIn("setting 9: 7", result["diff"]["after"])
                self.assertEqual(state_of(host), self.states_before_check[host])
                # The playbook's own line says nothing was written.
                said = self.check.result(SAY_TASK, host)["msg"]
                self.assertIn(": would write ", said)
                self.assertIn(": wrote ", self.first.result(SAY_TASK, host)["msg"])
        self.assertEqual(self.writes_after_check, self.writes_after_second)

    def test_report_gives_the_settings_as_facts_of_each_till(self):
        for host in HEALTHY:
            with self.subTest(host=host):
                result = self.report.result(READ_TASK, host)
                self.assertFalse(result.get("failed"), result.get("msg"))
                self.assertFalse(result["changed"])
                self.assertEqual(result["settings"], AFTER_DESIRED)
                self.assertEqual(result["ansible_facts"]["quillor_font_settings"], AFTER_DESIRED)
                self.assertEqual(result["ansible_facts"]["quillor_printer_port"], result["port"])
                # The next task sees the fact.
                listed = self.report.result("List them", host)["msg"]
                self.assertEqual(listed, "%s: %s" % (result["port"], AFTER_DESIRED))

    def test_report_fails_only_the_till_whose_printer_is_silent(self):
        result = self.report.result(READ_TASK, "till-silent")
        self.assertEqual(result["step"], "read")
        self.assertTrue(result["msg"].startswith("reading the settings failed: setting 111 could not be read"))
        self.assertEqual(result["settings"], {"111": None, "112": None, "8": None, "9": None})
        self.assertEqual(self.report.stats["till-no-ack"]["failures"], 0)


class DocumentationTest(unittest.TestCase):
    """ansible-doc renders both modules, and their options are the modules'."""

    def doc(self, *arguments):
        return subprocess.run(
            ["ansible-doc"] + list(arguments), env=ansible_environment(), capture_output=True, text=True,
            timeout=PLAYBOOK_BOUND_S,
        )

    def supported_options(self, module, required):
        """The options that the module takes, as it says when given one it
        does not take (beside the required ones)."""
        arguments = dict(required, no_such_option=1)
        _, report = run_ansible(
            ["ansible", "localhost", "-c", "local", "-e", "ansible_python_interpreter={{ ansible_playbook_python }}",
             "-m", module, "-a", json.dumps(arguments)]
        )
        (results,) = report["tasks"].values()
        message = results["localhost"]["msg"]
        said = re.search(r"Supported parameters include: (.*)\.$", message)
        self.assertIsNotNone(said, message)
        return set(option.strip() for option in said.group(1).split(","))

    def test_both_modules_render(self):
        for module in MODULES:
            with self.subTest(module=module):
                process = self.doc(module)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertIn("> %s" % module.upper(), process.stdout)
                for section in ("OPTIONS", "EXAMPLES", "RETURN VALUES"):
                    self.assertIn(section, process.stdout)

    def test_the_documented_options_are_the_supported_ones(self):
        process = self.doc("--json", *MODULES)
        self.assertEqual(process.returncode, 0, process.stderr)
        docs = json.loads(process.stdout)
        required = {"port": "sim"}
        cases = [(MODULES[0], dict(required, settings={"111": 1})), (MODULES[1], required)]
        for module, arguments in cases:
            with self.subTest(module=module):
                options = docs[module]["doc"]["options"]
                self.assertEqual(set(options), self.supported_options(module, arguments))
                self.assertEqual(set(n for n, o in options.items() if o.get("required")), set(arguments))

    def test_the_collection_lists_both_modules(self):
        process = self.doc("--list", "quillor.printers")
        self.assertEqual(process.returncode, 0, process.stderr)
        listed = set(line.split()[0] for line in process.stdout.splitlines() if line.strip())
        self.assertEqual(listed, set(MODULES))


class DesiredSettingsTest(unittest.TestCase):
    """The checks of the settings option, before quillor runs."""

    def test_accepted(self):
        cases = [
            ({"111": 2}, {"111": 2}),
            ({8: "5", "111": 0}, {"111": 0, "8": 5}),  # YAML may give int keys and quoted values
            ({"9": 65535, "112": 1}, {"112": 1, "9": 65535}),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                chosen = quillor_cli.desired_settings(given)
                self.assertEqual(chosen, expected)
                self.assertEqual(list(chosen), [n for n in quillor_cli.SETTING_NUMBERS if n in expected])

    def test_refused(self):
        cases = [
            ({}, "settings is empty"),
            (None, "settings is empty"),
            ({"7": 1}, "setting '7' is not one of the font settings 111, 112, 8, 9"),
            ({"font": 1}, "setting 'font' is not one of"),
            ({"111": 65536}, "setting 111: the value must be a whole number from 0 to 65535, not 65536"),
            ({"111": -1}, "setting 111: the value must be a whole number"),
            ({"111": "2x"}, "setting 111: the value must be a whole number"),
            ({"111": True}, "setting 111: the value must be a whole number"),
            ({"111": 1.5}, "setting 111: the value must be a whole number"),
            ({"111": 1, "0111": 2}, "setting 111 is given twice"),
        ]
        for given, message in cases:
            with self.subTest(given=given):
                with self.assertRaises(quillor_cli.QuillorFailure) as raised:
                    quillor_cli.desired_settings(given)
                self.assertEqual(raised.exception.step, "check")
                self.assertTrue(raised.exception.message.startswith(message), raised.exception.message)

    def test_timeout_range(self):
        for timeout_ms in (1, 600000):
            quillor_cli.check_timeout(timeout_ms)
        for timeout_ms in (0, -5, 600001, None):
            with self.subTest(timeout_ms=timeout_ms):
                with self.assertRaises(quillor_cli.QuillorFailure):
                    quillor_cli.check_timeout(timeout_ms)


GET_OK = '{"command": "get", "ok": true, "result": 1, "settings": {"111": 0, "112": 1, "8": 2, "9": 3}}'


class QuillorOutputTest(unittest.TestCase):
    """How the modules read quillor's exit status and JSON, against small
    stand-ins for quillor that answer each in one way."""

    def quillor(self, body):
        path = os.path.join(WORK, "fake-quillor-%d" % self.count)
        self.count += 1
        with open(path, "w") as script:
            script.write("#!/usr/bin/env bash\n" + textwrap.dedent(body))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return quillor_cli.Quillor(path, "tcp://192.0.2.1", 100)

    def setUp(self):
        self.count = 0

    def failure(self, body, operation):
        with self.assertRaises(quillor_cli.QuillorFailure) as raised:
            operation(self.quillor(body))
        return raised.exception

    def test_failures(self):
        get = lambda q: q.get("read", "reading")  # noqa: E731
        set_two = lambda q: q.set({"111": 2, "8": 5}, "write", "writing")  # noqa: E731
        cases = [
            ("echo 'port: sim'", get, "reading failed: quillor ended with exit status 0 without writing its JSON "
             "result; is "),
            ("echo 'quillor: set: \"111=99999\": the value must be a whole number' >&2; exit 2", set_two,
             'writing failed: quillor refused the request: "111=99999": the value must be a whole number'),
            ("echo 'quillor: get: cannot connect to tcp://192.0.2.1:9100: Connection refused' >&2; exit 1", get,
             "reading failed: cannot connect to tcp://192.0.2.1:9100: Connection refused"),
            ("echo 'quillor: get: no such port' >&2; exit 0", get,
             "reading failed: quillor ended with exit status 0 without writing its JSON result: no such port; is "),
            ("echo '{\"ok\": false, \"error\": {\"message\": \"unknown option --x\"}}'; exit 2", get,
             "reading failed: quillor refused the request: unknown option --x"),
            ("kill -SEGV $$", get, "reading failed: quillor was killed by signal SIGSEGV without writing"),
            ("echo '{\"ok\": false, \"message\": \"cannot connect\"}'; exit 1", get,
             "reading failed: cannot connect"),
            ("echo '{\"ok\": false}'; exit 0", get, "reading failed: quillor ended with exit status 0 but its JSON "
             "says ok is false, so the result cannot be trusted"),
            ("echo '{\"ok\": true}'; exit 1", get, "reading failed: quillor ended with exit status 1 but its JSON "
             "says ok is true"),
            ("echo '{\"ok\": true}'; exit 3", get, "reading failed: quillor ended with exit status 3"),
            ("echo '{\"ok\": true, \"settings\": {\"111\": 0, \"112\": 1, \"8\": 2, \"9\": null}}'", get,
             "reading failed: settings 9 were not read"),
            ("echo '{\"ok\": true, \"written\": {\"111\": 2}}'", set_two,
             "writing failed: quillor reported writing 111=2, not the 111=2 8=5 asked for"),
            ("echo '{\"ok\": false, \"error\": {\"step\": \"sending the values\", \"message\": \"sending the values "
             "failed: the port failed\", \"left_in_user_setting_mode\": true}}'; exit 1", set_two,
             "writing failed: sending the values failed: the port failed"),
        ]
        for body, operation, message in cases:
            with self.subTest(body=body):
                failure = self.failure(body, operation)
                self.assertTrue(failure.message.startswith(message), failure.message)

    def test_a_failed_write_keeps_what_quillor_said_of_the_printer(self):
        failure = self.failure(
            """echo '{"ok": false, "result": -60, "error": {"step": "sending the values", "message": "m",
            "left_in_user_setting_mode": true}}'; exit 1""",
            lambda q: q.set({"111": 2}, "write", "writing"),
        )
        self.assertEqual(failure.step, "write")
        self.assertEqual(failure.details["printer_step"], "sending the values")
        self.assertIs(failure.details["left_in_user_setting_mode"], True)
        self.assertEqual(failure.details["result"], -60)
        self.assertEqual(failure.details["rc"], 1)

    def test_a_read_back_that_quillor_failed_is_a_failure_of_verify(self):
        failure = self.failure(
            """echo '{"ok": false, "error": {"step": "verifying", "message": "verifying failed: 111 reads 0"}}'
            exit 1""",
            lambda q: q.set({"111": 2}, "write", "writing 111=2"),
        )
        self.assertEqual(failure.step, "verify")
        self.assertEqual(failure.message, "writing 111=2 failed: verifying failed: 111 reads 0")

    def test_a_read_back_that_quillor_could_not_read_is_a_failure_of_verify(self):
        # The values went out whole; only reading them back failed.
        failure = self.failure(
            """echo '{"ok": false, "written": {"111": 2}, "error": {"step": "reading the written settings back",
            "message": "m", "left_in_user_setting_mode": false}}'; exit 1""",
            lambda q: q.set({"111": 2}, "write", "writing 111=2"),
        )
        self.assertEqual(failure.step, "verify")
        self.assertIs(failure.details["left_in_user_setting_mode"], False)

    def test_arguments_and_results(self):
        quillor = self.quillor('[ "$*" = "--json --port tcp://192.0.2.1 --timeout 100 get" ] || exit 9\n'
                               'echo \'%s\'' % GET_OK)
        self.assertEqual(quillor.get("read", "reading"), FRESH)
        quillor = self.quillor('[ "$*" = "--json --port tcp://192.0.2.1 --timeout 100 set 111=2 8=5" ] || exit 9\n'
                               'echo \'{"ok": true, "written": {"8": 5, "111": 2}}\'')
        quillor.set({"111": 2, "8": 5}, "write", "writing")

    def test_no_verify_is_used_only_where_set_takes_it(self):
        cases = [
            ('echo "  --no-verify  skip the read-back"', True),
            ('echo "  --from TEXT"', False),
            ('echo "  --no-verify"; exit 2', False),
        ]
        for body, supported in cases:
            with self.subTest(body=body):
                self.assertIs(self.quillor(body).supports_no_verify(), supported)

    def test_a_run_past_its_bound_is_stopped_with_its_children(self):
        # The bound that the modules document: 10 s plus 10 times timeout.
        self.assertEqual(quillor_cli.Quillor("quillor", "sim", 100).run_bound_s, 11)
        self.assertEqual(quillor_cli.Quillor("quillor", "sim", 2000).run_bound_s, 30)
        cases = ["sleep 30 & wait", "trap '' TERM; sleep 30 & wait"]  # the second ignores SIGTERM
        for body in cases:
            with self.subTest(body=body):
                quillor = self.quillor(body)
                quillor.run_bound_s = 0.5
                with self.assertRaises(quillor_cli.QuillorFailure) as raised:
                    quillor.get("read", "reading")
                self.assertTrue(raised.exception.message.startswith(
                    "reading failed: quillor did not end within 0.5 s and was stopped; the printer at "
                    "tcp://192.0.2.1 answers too slowly or holds the line"), raised.exception.message)

    def test_a_missing_quillor_is_named(self):
        cases = [
            (os.path.join(WORK, "nowhere", "quillor"), "is not an executable file on this host"),
            (os.path.join(WORK, "printers"), "is not an executable file on this host"),  # not executable
        ]
        for path, message in cases:
            with self.subTest(path=path):
                with self.assertRaises(quillor_cli.QuillorFailure) as raised:
                    quillor_cli.find_quillor(None, path)
                self.assertEqual(raised.exception.step, "run")
                self.assertIn(message, raised.exception.message)


class RegularFilePortTest(unittest.TestCase):
    """A port that names a regular file is refused by quillor itself, before
    anything is written to the file, for reading and for writing."""

    def test_a_regular_file_is_never_a_port(self):
        path = os.path.join(WORK, "notes.txt")
        operations = [
            ("read", lambda q: q.get("read", "reading")),
            ("write", lambda q: q.set({"111": 2}, "write", "writing")),
        ]
        for step, operation in operations:
            with self.subTest(step=step):
                with open(path, "w") as notes:
                    notes.write("my notes\n")
                quillor = quillor_cli.Quillor(os.path.join(BUILD, "quillor"), path, 200)
                with self.assertRaises(quillor_cli.QuillorFailure) as raised:
                    operation(quillor)
                self.assertEqual(raised.exception.step, step)
                self.assertIn("quillor refused the request", raised.exception.message)
                self.assertIn("not a printer: a regular file", raised.exception.message)
                with open(path) as notes:
                    self.assertEqual(notes.read(), "my notes\n")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_collection.py WORK_DIR BUILD_DIR (run ansible/tests/run.sh instead)")
    WORK, BUILD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
