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


def read_line(child, pattern, seconds=20):
    """The next line of child's stdout (a Process) that matches pattern, within seconds;
    lines read past it stay for the next call."""
    deadline = time.monotonic() + seconds
    stream = child.process.stdout
    while True:
        while b"\n" in child.pending:
            line, child.pending = child.pending.split(b"\n", 1)
            match = re.search(pattern, line.decode(errors="replace").rstrip("\r"))
            if match:
                return match
        left = deadline - time.monotonic()
        ready = select.select([stream], [], [], max(0.0, left))[0] if left > 0 else []
        chunk = os.read(stream.fileno(), 4096) if ready else b""
        if not chunk:
            raise AssertionError("no line like %r within %s s; the rest: %r" % (pattern, seconds, child.pending[-400:]))
        child.pending += chunk


class Process:
    """A child process stopped with SIGTERM (then SIGKILL) by its own id."""

    def __init__(self, argv, env=None, cwd=None):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self.log, env=env, cwd=cwd)
        self.pending = b""

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()
        return self.process.returncode

    def stderr_text(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")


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
        match = read_line(self, r"^serving on (http://127\.0\.0\.1:(\d+)/)#token=([0-9A-Za-z_-]+)$", 60)
        self.base, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)
        self.address = self.base + "#token=" + self.token


class PrinterSim(Process):
    """quillor-printer-sim over TCP: count printers from one port, each with its state in state_dir."""

    def __init__(self, state_dir, count=1, faulty=(), faults=()):
        argv = [os.path.join(BIN_DIR, "quillor-printer-sim"), "--listen", "127.0.0.1:0"]
        if count > 1:
            argv += ["--count", str(count), "--state-dir", state_dir]
        else:
            argv += ["--state", seed_state(os.path.join(state_dir, "printer.json"))]
        for fault in faulty:
            argv += ["--faulty", fault]
        argv += list(faults)
        super().__init__(argv)
        self.state_dir = state_dir
        self.ports = [int(read_line(self, r"listening on 127\.0\.0\.1:(\d+)", 30).group(1))
                      for _ in range(count)]

    def url(self, index=0):
        return "tcp://127.0.0.1:%d" % self.ports[index]

    def settings(self, index=0):
        """The settings that printer index holds in its state file ({} before its first save)."""
        name = "printer.json" if len(self.ports) == 1 else "%d.json" % self.ports[index]
        return settings_in(os.path.join(self.state_dir, name))


# What each test's virtual printer holds at its start: four distinct values,
# so that a value shown in the wrong row is caught.
SEED = {"111": 11, "112": 12, "8": 13, "9": 14}


def seed_state(state_file):
    os.makedirs(os.path.dirname(state_file), exist_ok=True)
    with open(state_file, "w", encoding="utf-8") as state:
        json.dump({"settings": SEED}, state)
    return state_file


def settings_in(state_file):
    """The settings of a virtual printer's state file; {} when it holds none yet."""
    try:
        with open(state_file, encoding="utf-8") as state:
            return {str(k): v for k, v in json.load(state)["settings"].items()}
    except FileNotFoundError:
        return {}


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
    # A window is at least 500 px wide: the phone's viewport is emulated.
    width, height = SIZES[size]
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": size == "phone"})
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver


def wait_for(driver, condition, seconds=20, message=""):
    return WebDriverWait(driver, seconds, poll_frequency=0.05).until(condition, message)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


class HostilePrinter(Process):
    """One misbehaving printer over TCP (quillor-hostile-printer), served while the test holds it."""

    def __init__(self, temp, misbehaviour):
        super().__init__([os.path.join(BIN_DIR, "quillor-hostile-printer"), temp.file("unused-com")])
        control_port = int(read_line(self, r"^control (\d+)$", 20).group(1))
        self.control = socket.create_connection(("127.0.0.1", control_port), timeout=10)
        self.control.sendall(("tcp %s\n" % misbehaviour).encode())
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = self.control.recv(256)
            if not chunk:
                break
            answer += chunk
        self.url = answer.decode().strip()
        if not self.url.startswith("tcp://"):
            raise AssertionError("quillor-hostile-printer answered %r" % self.url)

    def stop(self):
        self.control.close()
        return super().stop()


def run_quillor(state_dir, *arguments):
    """quillor's own --json answer, for comparing the page's words with the command's."""
    environment = dict(os.environ, XDG_STATE_HOME=state_dir)
    done = subprocess.run([os.path.join(BIN_DIR, "quillor"), "--json"] + list(arguments),
                          stdin=subprocess.DEVNULL, capture_output=True, env=environment, timeout=60)
    return json.loads(done.stdout)
