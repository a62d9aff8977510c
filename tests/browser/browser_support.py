"""What the browser tests of quillor serve's page share: the service, the
virtual printers over TCP, the misbehaving printers, and a headless Chromium
with a fresh profile. Every process is bounded in time and stopped by its id."""
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

BIN_DIR = os.environ.get("QUILLOR_BIN_DIR", "build/native")
OUT_DIR = os.environ.get("QUILLOR_BROWSER_OUT", os.path.join(BIN_DIR, "browser"))
SIZES = {"desktop": (1280, 800), "phone": (390, 844)}


def read_line(process, pattern, seconds=20):
    """The first line of process's stdout that matches pattern, within seconds."""
    deadline = time.monotonic() + seconds
    text = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            break
        text += chunk
        for line in text.decode(errors="replace").splitlines():
            match = re.search(pattern, line)
            if match:
                return match
    raise AssertionError("no line like %r within %s s; got %r" % (pattern, seconds, text[-400:]))


class Process:
    """A child process stopped with SIGTERM (then SIGKILL) by its own id."""

    def __init__(self, argv, env=None, cwd=None):
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, cwd=cwd)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()
        return self.process.returncode


class TempDir:
    def __init__(self, prefix):
        self.path = tempfile.mkdtemp(prefix=prefix)

    def file(self, name, text=None):
        path = os.path.join(self.path, name)
        if text is not None:
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        return path

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class QuillorService(Process):
    """quillor serve on 127.0.0.1, port 0, with its own state directory."""

    def __init__(self, state_dir, inventory=None, argv_prefix=None, env=None):
        argv = list(argv_prefix or [os.path.join(BIN_DIR, "quillor")])
        argv += ["serve", "--listen", "127.0.0.1:0"]
        if inventory:
            argv += ["--inventory", inventory]
        environment = dict(os.environ if env is None else env)
        environment["XDG_STATE_HOME"] = state_dir
        super().__init__(argv, env=environment)
        match = read_line(self.process, r"^serving on (http://127\.0\.0\.1:(\d+)/)#token=([0-9A-Za-z_-]+)$", 60)
        self.base, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)
        self.address = self.base + "#token=" + self.token


class PrinterSim(Process):
    """quillor-printer-sim over TCP: count printers from one port, each with its state in state_dir."""

    def __init__(self, state_dir, count=1, faulty=(), faults=()):
        argv = [os.path.join(BIN_DIR, "quillor-printer-sim"), "--listen", "127.0.0.1:0"]
        if count > 1:
            argv += ["--count", str(count), "--state-dir", state_dir]
        else:
            argv += ["--state", os.path.join(state_dir, "printer.json")]
        for fault in faulty:
            argv += ["--faulty", fault]
        argv += list(faults)
        super().__init__(argv)
        self.state_dir = state_dir
        self.ports = [int(read_line(self.process, r"listening on 127\.0\.0\.1:(\d+)", 30).group(1))]
        # The further lines of --count come on the same stream.
        while len(self.ports) < count:
            self.ports += [int(p) for p in self._more_ports(count - len(self.ports))]

    def _more_ports(self, wanted):
        match = read_line(self.process, r"listening on 127\.0\.0\.1:(\d+)", 30)
        return [match.group(1)]

    def url(self, index=0):
        return "tcp://127.0.0.1:%d" % self.ports[index]

    def settings(self, index=0):
        """The settings that printer index holds in its state file."""
        name = "printer.json" if len(self.ports) == 1 else "%d.json" % self.ports[index]
        with open(os.path.join(self.state_dir, name), encoding="utf-8") as state:
            return {str(k): v for k, v in json.load(state)["settings"].items()}


def make_driver(profile_dir, download_dir, size="desktop"):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-gpu",
                     "--user-data-dir=" + profile_dir, "--window-size=%d,%d" % SIZES[size]):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver


def wait_for(driver, condition, seconds=20, message=""):
    return WebDriverWait(driver, seconds, poll_frequency=0.05).until(condition, message)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text
