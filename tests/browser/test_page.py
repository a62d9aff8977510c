"""The page of quillor serve in a real headless Chromium: each section's
main path against the virtual printer (in process and quillor-printer-sim
over TCP), its failures, the token, keyboard use and labels, an attacker
page of another origin, and screenshots at 1280x800 and 390x844.

  QUILLOR_BIN_DIR=build/native /usr/bin/python3 tests/browser/test_page.py
"""
import functools
import http.server
import json
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_support as support  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

# Measurements for the closing note, written to OUT_DIR/measurements.json.
MEASURED = {}


class PageTest(unittest.TestCase):
    """One Chromium for the class; a new service, state folder and printers for each test."""

    size = "desktop"

    @classmethod
    def setUpClass(cls):
        cls.browser_dir = support.TempDir("quillor-browser-")
        cls.downloads = cls.browser_dir.file("downloads")
        os.makedirs(cls.downloads)
        cls.driver = support.make_driver(cls.browser_dir.file("profile"), cls.downloads, cls.size)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.browser_dir.remove()

    def setUp(self):
        self.temp = support.TempDir("quillor-page-")
        self.state = self.temp.file("state")
        support.seed_state(os.path.join(self.state, "quillor", "virtual-printer.json"))
        self.processes = []
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.driver.get_log("browser")  # the console from here on only

    def tearDown(self):
        for process in reversed(self.processes):
            process.stop()
        self.temp.remove()

    # ---- helpers ----

    def serve(self, inventory=None):
        service = support.QuillorService(self.state, inventory=inventory)
        self.processes.append(service)
        return service

    def sim_over_tcp(self, count=1, faulty=(), faults=()):
        folder = self.temp.file("sim-%d" % len(self.processes))
        os.makedirs(folder)
        sim = support.PrinterSim(folder, count=count, faulty=faulty, faults=faults)
        self.processes.append(sim)
        return sim

    def open_page(self, service):
        started = time.monotonic()
        self.driver.get(service.address)
        self.wait_text("service-status", "Connected")
        return time.monotonic() - started

    def by_id(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.by_id(element_id).text

    def wait_text(self, element_id, part, seconds=30):
        support.wait_for(self.driver, lambda d: part in d.find_element(By.ID, element_id).text, seconds,
                         "#%s never showed %r (it shows %r)" % (element_id, part, self.text(element_id)))

    def wait_idle(self, seconds=30):
        """Until no operation of the page runs (every progress line is empty)."""
        support.wait_for(self.driver, lambda d: d.execute_script(
            "return document.querySelectorAll('.progress.busy').length === 0"), seconds, "an operation never ended")

    def choose(self, port):
        field = self.by_id("port-text")
        field.clear()
        field.send_keys(port)
        self.by_id("port-open").click()
        self.wait_text("printer-port", port)
        self.wait_idle()

    def type_value(self, number, value):
        field = self.by_id("new-" + number)
        field.clear()
        field.send_keys(value)

    def count_calls(self):
        """Counts the page's calls to each API path from now on (window.apiCalls)."""
        self.driver.execute_script("""
            window.apiCalls = {};
            const original = window.fetch;
            window.fetch = (path, init) => {
              window.apiCalls[path] = (window.apiCalls[path] || 0) + 1;
              return original(path, init);
            };""")

    def calls(self, path):
        return self.driver.execute_script("return (window.apiCalls || {})[arguments[0]] || 0", path)

    def sim_settings(self):
        """The settings that the in-process virtual printer of this test's state holds."""
        return support.settings_in(os.path.join(self.state, "quillor", "virtual-printer.json"))

    def four(self, settings):
        return {number: settings[number] for number in ("111", "112", "8", "9")}

    def severe_console_messages(self):
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def screenshot(self, name):
        folder = os.path.join(support.OUT_DIR, "screenshots")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%s-%s.png" % (name, self.size))
        self.assertTrue(self.driver.save_screenshot(path), path)
        return path

    def downloaded(self, suffix, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            names = [n for n in os.listdir(self.downloads) if n.endswith(suffix)]
            if names:
                with open(os.path.join(self.downloads, names[0]), encoding="utf-8") as done:
                    return names[0], done.read()
            time.sleep(0.05)
        self.fail("no %s file was downloaded" % suffix)


class PrintersAndToken(PageTest):
    def test_the_address_opens_the_printers_list_and_the_token_leaves_the_address_bar(self):
        service = self.serve()
        MEASURED["open_to_printers_list_s"] = round(self.open_page(service), 3)
        self.assertEqual(self.driver.current_url, service.base)
        self.assertEqual(self.driver.execute_script("return sessionStorage.getItem('quillor-token')"), service.token)
        # A reload keeps working from sessionStorage, without the # part.
        self.driver.refresh()
        self.wait_text("service-status", "Connected")
        self.assertEqual(self.severe_console_messages(), [])

    def test_an_address_without_the_token_says_which_address_to_open(self):
        service = self.serve()
        self.driver.get(service.base)
        self.wait_text("service-status", "holds no token")
        self.count_calls()
        self.by_id("ports-refresh").click()
        self.wait_text("problem-message", "token")
        self.assertIn("Open the address that quillor serve printed", self.text("problem-advice"))

    def test_the_inventory_lists_its_printers_and_opens_one(self):
        sim = self.sim_over_tcp()
        inventory = self.temp.file("inventory.txt", "# the shop\ncounter %s 111=4\nback sim\n" % sim.url())
        self.open_page(self.serve(inventory))
        rows = self.by_id("inventory-table").find_elements(By.CSS_SELECTOR, "tbody tr")
        self.assertEqual([row.find_elements(By.TAG_NAME, "td")[0].text for row in rows], ["counter", "back"])
        self.assertIn("111=4", rows[0].text)
        rows[0].find_element(By.TAG_NAME, "button").click()
        self.wait_text("printer-result", "Read the settings of " + sim.url())
        self.assertEqual(self.by_id("current-111").text, str(sim.settings()["111"]))


class OnePrinter(PageTest):
    def test_apply_writes_only_what_changed_and_shows_the_read_back(self):
        for where in ("in process", "over TCP"):
            with self.subTest(where):
                self.tearDown()
                self.setUp()
                if where == "over TCP":
                    sim = self.sim_over_tcp()
                    port, held = sim.url(), sim.settings
                else:
                    port, held = "sim", self.sim_settings
                self.open_page(self.serve())
                self.choose(port)
                before = self.four(held())
                for number, value in before.items():
                    self.assertEqual(self.by_id("current-" + number).text, str(value))
                self.count_calls()
                self.type_value("111", "7")
                self.type_value("9", "0009")
                self.type_value("8", str(before["8"]))
                started = time.monotonic()
                self.by_id("settings-apply").click()
                self.wait_text("printer-result", "read the same back")
                MEASURED["apply_to_read_back_s " + where] = round(time.monotonic() - started, 3)
                self.assertEqual(self.text("printer-result"), "Wrote 111=7 9=9 and read the same back.")
                self.assertEqual([self.text("after-" + n) for n in ("111", "112", "8", "9")],
                                 ["verified", "", "", "verified"])
                self.assertEqual(self.four(held()), dict(before, **{"111": 7, "9": 9}))
                self.assertEqual(self.calls("/api/set"), 1)

    def test_values_the_command_refuses_are_refused_before_anything_is_sent(self):
        self.open_page(self.serve())
        self.choose("sim")
        before = self.four(self.sim_settings())
        self.count_calls()
        for value in ("65536", "-1", "1.5", "0x10", "12a", "99999999999"):
            with self.subTest(value=value):
                self.type_value("112", value)
                self.assertIn("whole number from 0 to 65535", self.text("new-112-error"))
                self.assertEqual(self.by_id("new-112").get_attribute("aria-invalid"), "true")
                self.by_id("settings-apply").click()
                self.wait_text("printer-result", "Correct the values marked first")
        for value in ("0", "65535", "00042"):
            with self.subTest(value=value):
                self.type_value("112", value)
                self.assertEqual(self.text("new-112-error"), "")
        self.assertEqual(self.calls("/api/set"), 0)
        self.assertEqual(self.four(self.sim_settings()), before)

    def test_a_double_click_applies_once(self):
        sim = self.sim_over_tcp(faults=["--busy", "1"])  # each connection waits 500 ms first
        self.open_page(self.serve())
        self.choose(sim.url())
        self.count_calls()
        self.type_value("111", "3")
        ActionChains(self.driver).double_click(self.by_id("settings-apply")).perform()
        self.by_id("settings-apply").click()
        self.assertTrue(self.by_id("settings-apply").get_attribute("disabled"))
        self.assertIn("Writing to", self.text("printer-progress"))
        self.wait_text("printer-result", "read the same back")
        self.assertEqual(self.calls("/api/set"), 1)
        self.assertEqual(sim.settings()["111"], 3)

    def test_a_printer_that_does_not_answer_shows_the_commands_message(self):
        port = "sim?no-reply"
        self.open_page(self.serve())
        self.choose(port)
        self.wait_text("printer-result", "failed")
        command = support.run_quillor(self.state, "--port", port, "get")
        first = command["errors"][0]["message"] if command.get("errors") else command["error"]["message"]
        self.assertIn(first, self.text("problem-message"))
        self.assertEqual(self.text("problem-operation"), "Reading the settings of " + port)
        self.assertNotEqual(self.text("problem-advice"), "")
        # The wire trace of that operation, in hex, on request only.
        self.assertFalse(self.by_id("problem-trace-text").is_displayed())
        self.by_id("problem-trace").click()
        self.wait_text("problem-trace-text", "write")
        # The request for setting 111 (6Fh) went out; no reply came back.
        self.assertRegex(self.text("problem-trace-text"), r"write 7 .*: ([0-9A-F]{2} ){6}6F\n")
        self.assertIn("TIMEOUT", self.text("problem-trace-text"))
        self.screenshot("problem")

    def test_a_printer_that_forgets_shows_which_setting_reads_what(self):
        printer = support.HostilePrinter(self.temp, "Forgetful")
        self.processes.append(printer)
        self.open_page(self.serve())
        self.choose(printer.url)
        current = self.text("current-8")
        self.type_value("8", "6" if current != "6" else "5")
        self.by_id("settings-apply").click()
        self.wait_text("after-8", "reads")
        self.assertRegex(self.text("after-8"), r"^reads \d+, not [56]$")
        self.assertIn("failed", self.text("printer-result"))
        self.assertIn("read", self.text("problem-step") + self.text("problem-message"))

    def test_backup_downloads_the_get_file_and_restore_shows_before_it_writes(self):
        sim = self.sim_over_tcp()
        self.open_page(self.serve())
        self.choose(sim.url())
        self.by_id("settings-backup").click()
        name, text = self.downloaded(".json")
        backup = json.loads(text)
        command = support.run_quillor(self.state, "--port", sim.url(), "get")
        self.assertEqual(backup["settings"], command["settings"])
        self.assertEqual(list(backup), list(command))
        # A file of the set --from form: one change, one unchanged, one null (skipped).
        held = self.four(sim.settings())
        wanted = {"111": (held["111"] + 1) % 65536, "112": held["112"], "8": None}
        path = self.temp.file("restore.json", json.dumps({"settings": wanted}))
        self.by_id("restore-file").send_keys(path)
        self.wait_text("restore-list", "skipped")
        plan = self.text("restore-list")
        self.assertIn("Setting 111: %d → %d" % (held["111"], wanted["111"]), plan)
        self.assertIn("Setting 112: %d, unchanged" % held["112"], plan)
        self.assertEqual(self.four(sim.settings()), held)  # nothing written yet
        self.screenshot("restore")
        self.by_id("restore-write").click()
        self.wait_text("printer-result", "read the same back")
        self.assertEqual(self.four(sim.settings()), dict(held, **{"111": wanted["111"]}))

    def test_a_restore_file_the_command_refuses_writes_nothing(self):
        self.open_page(self.serve())
        self.choose("sim")
        before = self.four(self.sim_settings())
        cases = [("not-json.json", "{", "is not JSON"),
                 ("no-settings.json", '{"ok": true}', 'no "settings" object'),
                 ("other-number.json", '{"settings": {"7": 1}}', "is not a setting number"),
                 ("too-big.json", '{"settings": {"9": 65536}}', "from 0 to 65535"),
                 ("fraction.json", '{"settings": {"9": 1.5}}', "from 0 to 65535")]
        for name, content, message in cases:
            with self.subTest(name):
                self.by_id("restore-file").send_keys(self.temp.file(name, content))
                self.wait_text("printer-result", message)
                self.assertFalse(self.by_id("restore-plan").is_displayed())
        self.assertEqual(self.four(self.sim_settings()), before)


class TestPrint(PageTest):
    def test_the_virtual_printer_prints_and_a_real_printer_is_not_taken_at_its_word(self):
        sim = self.sim_over_tcp()
        self.open_page(self.serve())
        for port, font, words in (("sim", "both", "The virtual printer printed the character chart in fonts A and B"),
                                  (sim.url(), "b", "Nothing confirms that the paper came out")):
            with self.subTest(port=port):
                self.choose(port)
                self.by_id("test-print-form").find_element(By.CSS_SELECTOR, "input[value='%s']" % font).click()
                self.by_id("test-print-start").click()
                self.wait_text("test-print-result", words)
        self.assertIn("font B", self.text("test-print-result"))

    def test_the_virtual_printers_page_is_shown_as_it_printed_it(self):
        self.open_page(self.serve())
        self.choose("sim")
        self.by_id("test-print-start").click()
        self.wait_text("test-print-result", "printed")
        figure = self.by_id("test-print-figure")
        self.assertTrue(figure.is_displayed())
        # The chart of font A: its heading row and the row of the letters from 41h.
        chart = self.text("test-print-page")
        self.assertIn("2 3 4 5 6 7 8 9 a b c d e f", chart)
        self.assertRegex(chart, r"1 +! 1 A Q a q")
        # And its picture, as the print head burned it: 576 dots wide.
        picture = self.by_id("test-print-picture")
        support.wait_for(self.driver, lambda d: d.execute_script(
            "return arguments[0].complete && arguments[0].naturalWidth", picture) == 576, 10,
            "the page's picture never loaded (src %r)" % picture.get_attribute("src"))

    def test_a_printer_that_refuses_the_chart_fails_the_print(self):
        self.open_page(self.serve())
        port = "sim?busy=6"  # six busy answers: the library gives up
        self.choose(port)
        self.by_id("test-print-start").click()
        self.wait_text("test-print-result", "failed")
        command = support.run_quillor(self.state, "--port", port, "test-print")
        self.assertIn(command["error"]["message"], self.text("problem-message"))
        self.assertEqual(self.text("problem-operation"), "Printing the chart on " + port)


class Fleet(PageTest):
    def fleet_of(self, count, faulty=()):
        sim = self.sim_over_tcp(count=count, faulty=faulty)
        lines = "".join("till-%d %s\n" % (i + 1, sim.url(i)) for i in range(count))
        return sim, lines

    def paste(self, text):
        field = self.by_id("fleet-inventory")
        self.driver.execute_script("arguments[0].value = arguments[1]", field, text)

    def test_check_writes_nothing_and_apply_changes_all_but_the_faulty_printer(self):
        sim, lines = self.fleet_of(50, faulty=["17:no-reply"])
        self.open_page(self.serve())
        self.paste(lines)
        self.by_id("fleet-setting-111").send_keys("3")
        before = [sim.settings(i).get("111") for i in range(50)]
        self.by_id("fleet-check").click()
        self.wait_text("fleet-summary", "50 printers", 120)
        self.assertIn("would change", self.text("fleet-summary"))
        self.assertEqual([sim.settings(i).get("111") for i in range(50)], before)
        self.by_id("fleet-apply").click()
        self.wait_text("fleet-summary", " changed", 120)
        self.assertEqual(self.text("fleet-summary"), "50 printers: 49 changed, 0 unchanged, 1 failed.")
        rows = self.by_id("fleet-table").find_elements(By.CSS_SELECTOR, "tbody tr")
        statuses = {row.find_elements(By.TAG_NAME, "td")[0].text: row.find_elements(By.TAG_NAME, "td")[2].text
                    for row in rows}
        self.assertEqual(statuses.pop("till-17"), "failed")
        self.assertEqual(set(statuses.values()), {"changed"})
        self.assertNotEqual(rows[16].find_elements(By.TAG_NAME, "td")[4].text, "")
        held = [sim.settings(i).get("111") for i in range(50)]
        self.assertEqual(held[16], before[16])
        self.assertEqual(held[:16] + held[17:], [3] * 49)
        self.screenshot("fleet")
        self.by_id("fleet-download").click()
        _, text = self.downloaded(".jsonl")
        lines = [json.loads(line) for line in text.splitlines()]
        self.assertEqual(lines[-1]["summary"]["changed"], 49)
        self.assertEqual(sorted(line["name"] for line in lines[:-1]), sorted("till-%d" % (i + 1) for i in range(50)))

    def test_the_services_inventory_is_used_when_it_has_one(self):
        sim, lines = self.fleet_of(3)
        inventory = self.temp.file("inventory.txt", lines)
        self.open_page(self.serve(inventory))
        self.assertTrue(self.by_id("fleet-source-service").is_selected())
        self.by_id("fleet-setting-9").send_keys("12")
        self.by_id("fleet-apply").click()
        self.wait_text("fleet-summary", "3 printers: 3 changed")
        self.assertEqual([sim.settings(i)["9"] for i in range(3)], [12] * 3)

    def test_an_inventory_or_a_value_the_command_refuses_starts_nothing(self):
        self.open_page(self.serve())
        self.count_calls()
        for inventory, value, message in (("till-1\n", "1", "give a name and a port"),
                                          ("till-1 sim 111=70000\n", "1", "value from 0 to 65535"),
                                          ("till-1 sim\n", "65536", "Correct the desired settings"),
                                          ("# nothing\n", "1", "names no printer")):
            with self.subTest(inventory=inventory, value=value):
                self.paste(inventory)
                field = self.by_id("fleet-setting-8")
                field.clear()
                field.send_keys(value)
                self.by_id("fleet-apply").click()
                self.wait_text("fleet-summary", message)
        self.assertEqual(self.calls("/api/fleet"), 0)


class KeyboardLabelsAndLayout(PageTest):
    def test_every_control_has_a_label(self):
        self.open_page(self.serve())
        unlabelled = self.driver.execute_script("""
            const names = [];
            for (const c of document.querySelectorAll('input, textarea, select, button')) {
              const named = (c.labels && c.labels.length > 0 && [...c.labels].some(l => l.textContent.trim()))
                || c.getAttribute('aria-label') || (c.tagName === 'BUTTON' && c.textContent.trim());
              if (!named) names.push(c.id || c.outerHTML.slice(0, 60));
            }
            return names;""")
        self.assertEqual(unlabelled, [])

    def test_a_printer_is_read_and_written_by_keyboard_alone(self):
        self.open_page(self.serve())
        body = self.driver.find_element(By.TAG_NAME, "body")
        body.click()
        # Tab from the top of the page to the port field, as key presses.
        for _ in range(20):
            if self.driver.switch_to.active_element.get_attribute("id") == "port-text":
                break
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("id"), "port-text")
        ActionChains(self.driver).send_keys("sim", Keys.ENTER).perform()
        self.wait_text("printer-result", "Read the settings of sim")
        field = self.by_id("new-9")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("21", Keys.ENTER)
        self.wait_text("printer-result", "read the same back")
        self.assertEqual(self.sim_settings()["9"], 21)


class PhoneLayout(PageTest):
    size = "phone"

    def test_no_section_is_wider_than_the_phone(self):
        self.open_page(self.serve())
        self.choose("sim")
        width = self.driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
        self.assertLessEqual(width, 0)


class Attacker(PageTest):
    """A page of another origin that knows even the token: nothing it sends reaches a printer."""

    def test_a_fetch_a_form_post_and_an_image_get_from_another_origin_reach_no_printer(self):
        sim = self.sim_over_tcp()
        service = self.serve()
        target = service.base.rstrip("/")
        body = json.dumps({"port": sim.url(), "settings": {"111": 999}, "verify": False})
        page = """<!DOCTYPE html><html><body>
<form id="f" method="POST" action="%(t)s/api/set" enctype="text/plain" target="sink">
<input name='%(b)s' value=''></form><iframe name="sink"></iframe>
<img id="i" src="%(t)s/api/get?port=%(p)s">
<script>
window.results = {};
fetch('%(t)s/api/set', {method: 'POST', mode: 'cors', headers: {'Content-Type': 'application/json',
  Authorization: 'Bearer %(k)s'}, body: '%(b)s'}).then(r => results.cors = r.status, e => results.cors = 'refused');
fetch('%(t)s/api/set', {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'},
  body: '%(b)s'}).then(r => results.nocors = r.type, e => results.nocors = 'refused');
document.getElementById('f').submit();
</script></body></html>""" % {"t": target, "b": body.replace("'", "\\'"), "p": sim.url(), "k": service.token}
        folder = self.temp.file("attacker")
        os.makedirs(folder)
        self.temp.file("attacker/index.html", page)
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
        handler.log_message = lambda *args: None
        attacker = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=attacker.serve_forever, daemon=True)
        thread.start()
        try:
            before = sim.settings()
            self.assertEqual(before, support.SEED)
            self.driver.get("http://127.0.0.1:%d/index.html" % attacker.server_address[1])
            support.wait_for(self.driver, lambda d: d.execute_script(
                "return window.results && 'cors' in results && 'nocors' in results"), 20, "the fetches never ended")
            self.assertEqual(self.driver.execute_script("return results.cors"), "refused")
            time.sleep(1)  # the form's POST and the image's GET have been answered by now
            self.assertEqual(sim.settings(), before)
            self.assertEqual(sim.settings()["111"], before["111"])
        finally:
            attacker.shutdown()
            attacker.server_close()
        sim.stop()
        # The virtual printer logs every connection: none came.
        self.assertNotIn("connect", sim.stderr_text())


WIN32_DIR = os.environ.get("QUILLOR_WIN32_DIR", "")


@unittest.skipUnless(os.path.isfile(os.path.join(WIN32_DIR, "quillor.exe")),
                     "QUILLOR_WIN32_DIR names no folder with quillor.exe (scripts/test sets it after the win32 build)")
class WindowsService(PageTest):
    """The page under quillor.exe serve in 32-bit Wine, driven by the Linux Chromium over loopback."""

    def test_read_and_apply_on_one_printer(self):
        sim = self.sim_over_tcp()
        wine_run = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine-run")
        service = support.QuillorService(self.state, argv_prefix=[wine_run, os.path.join(WIN32_DIR, "quillor.exe")])
        self.processes.append(service)
        self.open_page(service)
        self.assertEqual(self.driver.current_url, service.base)
        self.choose(sim.url())
        self.assertEqual(self.text("current-112"), str(support.SEED["112"]))
        self.type_value("112", "40")
        self.by_id("settings-apply").click()
        self.wait_text("printer-result", "read the same back", 60)
        self.assertEqual(self.text("after-112"), "verified")
        self.assertEqual(self.four(sim.settings()), dict(support.SEED, **{"112": 40}))


class Screenshots(PageTest):
    """Each section at 1280x800 and 390x844, into OUT_DIR/screenshots."""

    def shoot_sections(self):
        sim = self.sim_over_tcp(count=3, faulty=["2:no-reply"])
        inventory = self.temp.file("inventory.txt", "".join(
            "till-%d %s\n" % (i + 1, sim.url(i)) for i in range(3)) + "office sim 111=2\n")
        self.open_page(self.serve(inventory))
        shots = [self.screenshot("printers")]
        self.choose("sim")
        self.type_value("111", "4")
        self.by_id("settings-apply").click()
        self.wait_text("printer-result", "read the same back")
        self.driver.execute_script("document.getElementById('printer').scrollIntoView()")
        shots.append(self.screenshot("one-printer"))
        self.by_id("test-print-start").click()
        self.wait_text("test-print-result", "printed")
        self.driver.execute_script("document.getElementById('test-print').scrollIntoView()")
        shots.append(self.screenshot("test-print"))
        self.by_id("fleet-setting-9").send_keys("5")
        self.by_id("fleet-apply").click()
        self.wait_text("fleet-summary", "4 printers")
        self.driver.execute_script("document.getElementById('fleet').scrollIntoView()")
        shots.append(self.screenshot("fleet"))
        self.choose(sim.url(1))
        self.wait_text("printer-result", "failed")
        self.driver.execute_script("document.getElementById('problem').scrollIntoView()")
        shots.append(self.screenshot("what-went-wrong"))
        for shot in shots:
            self.assertGreater(os.path.getsize(shot), 10000, shot)

    def test_each_section_at_desktop_size(self):
        self.shoot_sections()


class PhoneScreenshots(Screenshots):
    size = "phone"


def main():
    started = time.monotonic()
    program = unittest.main(exit=False, verbosity=2)
    os.makedirs(support.OUT_DIR, exist_ok=True)
    MEASURED["browser_tests_s"] = round(time.monotonic() - started, 1)
    MEASURED["browser_tests_run"] = program.result.testsRun
    with open(os.path.join(support.OUT_DIR, "measurements.json"), "w", encoding="utf-8") as out:
        json.dump(MEASURED, out, indent=2)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    print("%d passed, %d failed, %d skipped" % (result.testsRun - failed - len(result.skipped), failed,
                                                 len(result.skipped)))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
