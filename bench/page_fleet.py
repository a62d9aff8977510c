"""A fleet of virtual printers applied from quillor serve's page in headless
Chromium, against `quillor fleet apply` on the same printers: the seconds from
Apply to the summary shown, and the command's wall time. Also the page's
embedded bytes.

  /usr/bin/python3 bench/page_fleet.py [--count 1000] [--jobs 32] BUILD_DIR
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=32)
    parser.add_argument("build")
    arguments = parser.parse_args()
    os.environ["QUILLOR_BIN_DIR"] = arguments.build
    import browser_support as support
    from selenium.webdriver.common.by import By

    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "quillor", "serve", "page")
    embedded = sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(page) for name in names)
    temp = support.TempDir("quillor-page-fleet-")
    state = temp.file("state")
    os.makedirs(state)
    processes = []
    driver = None
    try:
        sims = temp.file("sims")
        os.makedirs(sims)
        sim = support.PrinterSim(sims, count=arguments.count)
        processes.append(sim)
        inventory = "".join("till-%d %s\n" % (i + 1, sim.url(i)) for i in range(arguments.count))
        service = support.QuillorService(state)
        processes.append(service)
        driver = support.make_driver(temp.file("profile"), temp.file("downloads"))
        driver.get(service.address)
        support.wait_for(driver, lambda d: "Connected" in support.text_of(d, "service-status"))
        times = {}
        for value, label in ((5, "page"), (6, "command")):
            if label == "page":
                driver.execute_script("document.getElementById('fleet-inventory').value = arguments[0]", inventory)
                driver.find_element(By.ID, "fleet-setting-111").send_keys(str(value))
                jobs = driver.find_element(By.ID, "fleet-jobs")
                jobs.clear()
                jobs.send_keys(str(arguments.jobs))
                started = time.monotonic()
                driver.find_element(By.ID, "fleet-apply").click()
                support.wait_for(driver, lambda d: "%d changed" % arguments.count in support.text_of(d, "fleet-summary"),
                                 600, "the page's fleet run did not end")
                times[label] = time.monotonic() - started
            else:
                with open(temp.file("inventory.txt"), "w", encoding="utf-8") as out:
                    out.write(inventory)
                with open(temp.file("settings.json"), "w", encoding="utf-8") as out:
                    json.dump({"settings": {"111": value}}, out)
                started = time.monotonic()
                done = subprocess.run([os.path.join(arguments.build, "quillor"), "fleet", "apply",
                                       "--inventory", temp.file("inventory.txt"), "--jobs", str(arguments.jobs),
                                       "--settings", temp.file("settings.json"), "--json"],
                                      capture_output=True, env=dict(os.environ, XDG_STATE_HOME=state), timeout=600)
                times[label] = time.monotonic() - started
                if done.returncode != 0:
                    raise SystemExit("quillor fleet apply failed: %s" % done.stderr.decode()[-400:])
        print("page files embedded: %d bytes" % embedded)
        print("fleet of %d, %d at once: page %.2f s, quillor fleet apply %.2f s (ratio %.2f)"
              % (arguments.count, arguments.jobs, times["page"], times["command"], times["page"] / times["command"]))
    finally:
        if driver is not None:
            driver.quit()
        for process in reversed(processes):
            process.stop()
        temp.remove()


if __name__ == "__main__":
    main()
