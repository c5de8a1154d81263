#!/usr/bin/python3
"""Takes the picture of the web page for the manual: the queue with a clock
on Next and a ramp on Input, after a few seconds of sound, written to the
PNG named on the command line (docs/manual/web.png). The site is served
from SE_WEB_SITE (default build/wasm/site) in a headless Chromium."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / 'tests' / 'web'))
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

from page_support import chromium, serve, site_dir, wait_for  # noqa: E402


def main(out):
    with serve(site_dir()) as url, chromium() as driver:
        driver.set_window_size(1280, 1700)
        driver.get(url + '?module=Module')
        driver.execute_async_script('window.sePage.ready.then(arguments[0])')

        def number(element_id, value):
            e = driver.find_element(By.ID, element_id)
            e.clear()
            e.send_keys(value + Keys.ENTER)

        length = driver.execute_script(
            'return window.sePage.description.pins.find((p) => p.name === "Queue Length").index')
        number(f'pin-{length}', '8')
        Select(driver.find_element(By.ID, 'patch-0')).select_by_value('ramp')
        Select(driver.find_element(By.ID, 'patch-1')).select_by_value('clock')
        number('source-clock-rate', '2')
        number('source-ramp-period', '3')
        driver.find_element(By.ID, 'start').click()
        wait_for(lambda: driver.find_element(By.TAG_NAME, 'body').get_attribute('data-running') == 'yes')
        time.sleep(4.5)
        height = driver.execute_script('return document.documentElement.scrollHeight')
        driver.set_window_size(1280, height + 20)
        time.sleep(0.5)
        Path(out).write_bytes(driver.get_screenshot_as_png())


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'docs/manual/web.png')
