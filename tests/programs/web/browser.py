"""A headless chromium looking at the page, served on 127.0.0.1 only."""
import functools
import http.server
import socketserver
import threading

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm',
                      '.js': 'text/javascript'}

    def log_message(self, *args):
        pass


class Site:
    """The build's site folder on a static server, as any web host would serve it."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.server = socketserver.ThreadingTCPServer(('127.0.0.1', 0), handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}/'

    def close(self):
        self.server.shutdown()
        self.server.server_close()


WINDOW_SIZE = (1280, 1024)


def open_browser(width=WINDOW_SIZE[0], height=WINDOW_SIZE[1]):
    options = Options()
    for argument in ['--headless=new', '--no-sandbox', '--disable-dev-shm-usage', f'--window-size={width},{height}',
                     '--disable-background-timer-throttling', '--disable-renderer-backgrounding']:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def console_errors(driver):
    return [e for e in driver.get_log('browser') if e['level'] == 'SEVERE']
