"""Headless Chromium through chromedriver and Selenium, for the browser
tests: a fresh profile each time, the performance log on (every request the
page makes), and a way to await a promise in the page."""

import json
import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def find_program(variable, names):
    given = os.environ.get(variable)
    if given:
        return given
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("no %s on PATH (or set %s)" % (" or ".join(names), variable))


class PageError(AssertionError):
    pass


class Browser:
    """with Browser() as browser: browser.driver.get(url); browser.call(js)"""

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="se-web-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find_program("SE_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--autoplay-policy=no-user-gesture-required",
                     "--user-data-dir=" + self.profile]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        service = Service(find_program("SE_CHROMEDRIVER", ["chromedriver"]))
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_script_timeout(180)
        return self

    def __exit__(self, *exc):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, url, ready="window.seTest && window.seTest.ready"):
        """Loads url and waits until `ready` is true in the page."""
        self.driver.get(url)
        self.call("for (let i = 0; i < 600; i++) { if (%s) return true; "
                  "await new Promise((r) => setTimeout(r, 50)); } throw new Error('page not ready');" % ready)

    def call(self, body, *args):
        """Runs the body of an async function (its arguments are `args`)
        in the page and returns what it returns; a throw fails the test with
        the page's message."""
        script = ("const done = arguments[arguments.length - 1];"
                  "const args = Array.prototype.slice.call(arguments, 0, arguments.length - 1);"
                  "(async (...args) => { %s })(...args).then("
                  "(value) => done({ value }),"
                  "(error) => done({ error: String((error && error.stack) || error) }));" % body)
        answer = self.driver.execute_async_script(script, *args)
        if answer is None:
            raise PageError("the page gave no answer")
        if "error" in answer:
            raise PageError("in the page: " + answer["error"] + self.console_text())
        return answer.get("value")

    def requests(self):
        """Every URL that a page asked for since the last call. Chromium's
        own pages (a chrome:// document, such as the new tab page it opens
        at start) are no page of ours and are left out."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                params = message["params"]
                if not params.get("documentURL", "").startswith("chrome://"):
                    urls.append(params["request"]["url"])
        return urls

    def console_text(self):
        try:
            lines = [e["message"] for e in self.driver.get_log("browser")]
        except Exception:
            return ""
        return ("\nconsole:\n  " + "\n  ".join(lines)) if lines else ""
