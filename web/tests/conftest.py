"""Fixtures of the viewer's browser tests: the assembled page, the built
vorn, and a headless Chromium driven by Debian's chromedriver through
selenium, with its downloads in a temporary folder and its network and
console logs kept for the checks. Everything skips, saying what is
missing, when the page, vorn, chromium, chromedriver or selenium is."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

PAGE = os.environ.get("VORN_TEST_VIEWER_PAGE", "")
CLI = os.environ.get("VORN_TEST_CLI", "")
SOURCE_DIR = pathlib.Path(
    os.environ.get("VORN_TEST_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
OUTPUT_DIR = pathlib.Path(os.environ.get("VORN_TEST_OUTPUT_DIR", tempfile.gettempdir()))


def missing():
    """Why the browser tests cannot run here, or None."""
    if not PAGE or not os.path.isfile(PAGE):
        return "the viewer page is not built (it needs the codec's vorn.js: VORN_WITH_WEB and emcc)"
    if not CLI or not os.access(CLI, os.X_OK):
        return "the built vorn is not known (VORN_TEST_CLI)"
    for program in ("chromium", "chromedriver"):
        if shutil.which(program) is None:
            return program + " is not installed (scripts/setup-tests.sh installs it)"
    try:
        import selenium.webdriver  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed (scripts/setup-tests.sh installs it)"
    try:
        import PIL  # noqa: F401
    except ImportError:
        return "python3-pil is not installed (scripts/setup-tests.sh installs it)"
    return None


def pytest_collection_modifyitems(config, items):
    reason = missing()
    if reason:
        for item in items:
            item.add_marker(pytest.mark.skip(reason="viewer tests skipped: " + reason))


def vorn(*args, **kwargs):
    """Runs the built vorn; returns the CompletedProcess (checked)."""
    return subprocess.run([CLI, *map(str, args)], check=True, capture_output=True, **kwargs)


class Browser:
    """A headless Chromium with its own profile and download folder."""

    def __init__(self, work):
        from selenium import webdriver

        self.profile = pathlib.Path(tempfile.mkdtemp(prefix="profile-", dir=work))
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix="downloads-", dir=work))
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1280,900",
                     "--user-data-dir=" + str(self.profile)):
            options.add_argument(flag)
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to run as root; users are not root.
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {
            "download.default_directory": str(self.downloads),
            "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
        })
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        # The driver by its path, so that Selenium Manager never fetches one.
        # (webdriver.ChromeService in newer selenium; Debian 12 has 4.8.)
        from selenium.webdriver.chrome.service import Service

        service = Service(executable_path=shutil.which("chromedriver"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.work = work
        self.new_downloads()
        self.performance = []
        self.console = []
        self.page = None

    def new_downloads(self):
        """An empty download folder from now on, self.downloads."""
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix="downloads-", dir=self.work))
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(self.downloads)})

    def logs(self):
        """Every performance and console entry logged while one of the
        test's pages was open (what the browser's own start page did before
        the first is left out)."""
        performance = self.driver.get_log("performance")
        console = self.driver.get_log("browser")
        if self.page is not None:
            self.performance += performance
            self.console += console
        return self.performance, self.console

    def open(self, url):
        self.logs()
        self.page = url
        self.driver.get(url)

    def quit(self):
        self.driver.quit()


@pytest.fixture(scope="session")
def work():
    folder = tempfile.mkdtemp(prefix="vorn-web-")
    yield pathlib.Path(folder)
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="session")
def browser(work):
    b = Browser(work)
    yield b
    b.quit()
