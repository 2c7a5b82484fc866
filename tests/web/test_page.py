"""The page in a real browser (headless chromium).

    tests/web/test_page.py SITE_FOLDER CAPTURE_PROGRAM

With the test switch the show runs on simulated time, and the pictures it
shows must be those of the capture tool, pixel for pixel, one in each
scene. In normal mode the prompt starts the show with its sound, the first
key does not end it, a later one does, and the goodbye appears.
"""
import base64
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import png  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

SITE = CAPTURE = None

# One tick in each scene: dissolve, title, zoom-out, landscape, plasma
# landscape, landscape the other way, plasma captions.
SCENE_TICKS = [700, 2000, 2545, 3000, 4400, 5800, 6700]


def wait_for(driver, script, timeout, every=0.25):
    deadline = time.time() + timeout
    while True:
        value = driver.execute_script(script)
        if value or time.time() > deadline:
            return value
        time.sleep(every)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = browser.Site(SITE)
        cls.driver = browser.open_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.site.close()

    def test_simulated_time_shows_the_capture_tools_pictures(self):
        with tempfile.TemporaryDirectory() as folder:
            files = {t: os.path.join(folder, f'{t}.png') for t in SCENE_TICKS}
            subprocess.run([CAPTURE] + [a for t in SCENE_TICKS for a in ('--snapshot', f'{t}={files[t]}')],
                           check=True, stdout=subprocess.DEVNULL)
            expected = {t: png.read_rgb(files[t]) for t in SCENE_TICKS}
        d = self.driver
        d.get(self.site.url + '?virtual&snap=' + ','.join(map(str, SCENE_TICKS)))
        self.assertTrue(wait_for(d, 'return seedsprout.ended', 120), 'the simulated show did not end')
        self.assertEqual(d.execute_script('return seedsprout.errors'), [])
        self.assertEqual(d.execute_script('return seedsprout.exitCode'), 0)
        self.assertEqual(d.execute_script('return seedsprout.stdout'), 'Kiitos!\n')
        snapshots = d.execute_script('return seedsprout.snapshots')
        for tick in SCENE_TICKS:
            with self.subTest(tick=tick):
                width, height, rgb = expected[tick]
                self.assertEqual((width, height), (320, 200))
                self.assertIn(str(tick), snapshots)
                shown = base64.b64decode(snapshots[str(tick)])
                self.assertEqual(len(shown), len(rgb))
                differing = sum(1 for i in range(0, len(rgb), 3) if shown[i:i + 3] != rgb[i:i + 3])
                self.assertEqual(differing, 0, f'{differing} pixels differ at tick {tick}')
                # A picture of a scene, not a blank screen.
                self.assertGreater(len(set(rgb[i:i + 3] for i in range(0, len(rgb), 3))), 8)

    def test_live_show_starts_on_a_key_plays_sound_and_ends_on_the_next(self):
        d = self.driver
        d.get(self.site.url)
        self.assertTrue(wait_for(d, 'return !!(window.Module && Module._seedsprout_run)', 30))
        time.sleep(0.5)
        self.assertEqual(browser.console_errors(d), [])
        prompt = d.find_element(By.ID, 'prompt')
        self.assertTrue(prompt.is_displayed())
        self.assertEqual(prompt.text, 'click or press a key to start')
        self.assertFalse(d.execute_script('return seedsprout.started'))

        ActionChains(d).send_keys(' ').perform()
        self.assertTrue(wait_for(d, 'return seedsprout.audio && seedsprout.audio.state() === "running"', 10),
                        'the audio context does not run')
        self.assertFalse(prompt.is_displayed())
        # The music plays from the start: the worklet hears the synthesiser.
        self.assertTrue(wait_for(d, 'return seedsprout.audio.peak > 0.02', 10), 'the sound is silent')
        time.sleep(3)
        state = d.execute_script('return {ended: seedsprout.ended, step: seedsprout.step, '
                                 'dry: seedsprout.audio.dryQuanta, reports: seedsprout.audio.reports}')
        self.assertFalse(state['ended'], 'the key that started the show ended it')
        self.assertEqual(state['step'], 'DissolveScene')
        self.assertGreater(state['reports'], 50)
        self.assertEqual(state['dry'], 0, 'the sound ran dry')
        frames = d.execute_script('return (seedsprout.frameTimes.DissolveScene || []).length')
        self.assertGreater(frames, 60, 'the page is not refreshed')

        self.check_layout()
        # F11, a double click and the button toggle full screen; none is a
        # keystroke for the show.
        in_fullscreen = 'return !!document.fullscreenElement'
        ActionChains(d).send_keys(Keys.F11).perform()
        self.assertTrue(wait_for(d, in_fullscreen, 5), 'F11 does not enter full screen')
        self.check_layout()
        ActionChains(d).send_keys(Keys.F11).perform()
        self.assertTrue(wait_for(d, 'return !document.fullscreenElement', 5), 'F11 does not leave full screen')
        ActionChains(d).double_click(d.find_element(By.ID, 'screen')).perform()
        self.assertTrue(wait_for(d, in_fullscreen, 5), 'a double click does not enter full screen')
        ActionChains(d).double_click(d.find_element(By.ID, 'screen')).perform()
        self.assertTrue(wait_for(d, 'return !document.fullscreenElement', 5))
        d.find_element(By.ID, 'fullscreen').click()
        self.assertTrue(wait_for(d, in_fullscreen, 5), 'the button does not enter full screen')
        ActionChains(d).send_keys(Keys.F11).perform()
        self.assertTrue(wait_for(d, 'return !document.fullscreenElement', 5))
        self.assertFalse(d.execute_script('return seedsprout.ended'), 'going full screen ended the show')
        # Shift, Ctrl and the lock keys on their own are no keystrokes.
        for key in (Keys.SHIFT, Keys.CONTROL, Keys.ALT):
            ActionChains(d).key_down(key).key_up(key).perform()
        time.sleep(0.5)
        self.assertFalse(d.execute_script('return seedsprout.ended'), 'a modifier key alone ended the show')

        ActionChains(d).send_keys('x').perform()
        self.assertTrue(wait_for(d, 'return seedsprout.ended', 10), 'a key did not end the show')
        text = d.find_element(By.ID, 'text')
        self.assertTrue(text.is_displayed())
        self.assertEqual(text.text.strip(), 'Kiitos!')
        self.assertFalse(d.find_element(By.ID, 'screen').is_displayed())
        stats = d.execute_script('return seedsprout.stats')
        self.assertEqual(d.execute_script('return seedsprout.exitCode'), 0)
        self.assertEqual(stats['writesLate'], 0)
        self.assertGreater(stats['writesQueued'], 100)
        self.assertEqual(d.execute_script('return seedsprout.errors'), [])
        self.assertEqual(browser.console_errors(d), [])

    def check_layout(self):
        """The picture at 4:3, in whole multiples of 320 x 240 device pixels, centred."""
        d = self.driver
        time.sleep(0.3)
        box = d.execute_script('const c = document.getElementById("screen"), r = c.getBoundingClientRect();'
                               'return {w: c.width, h: c.height, left: r.left, top: r.top, cw: r.width, ch: r.height,'
                               ' iw: innerWidth, ih: innerHeight, ratio: devicePixelRatio}')
        self.assertEqual(box['w'] % 320, 0, box)
        self.assertEqual(box['w'] * 3, box['h'] * 4, box)
        k = box['w'] // 320
        self.assertTrue(320 * (k + 1) > box['iw'] * box['ratio'] or 240 * (k + 1) > box['ih'] * box['ratio'],
                        f'a larger whole multiple would fit: {box}')
        self.assertAlmostEqual(box['cw'] * box['ratio'], box['w'], delta=0.01)
        self.assertLessEqual(abs(box['left'] - (box['iw'] - box['cw']) / 2), 1, box)
        self.assertLessEqual(abs(box['top'] - (box['ih'] - box['ch']) / 2), 1, box)


if __name__ == '__main__':
    SITE, CAPTURE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
