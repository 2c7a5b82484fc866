"""The page in a real browser (headless chromium).

    tests/programs/web/test_page.py SITE_FOLDER CAPTURE_PROGRAM

With the test switch the show runs on simulated time, and the pictures it
shows must be those of the capture tool, pixel for pixel, one in each
scene. In normal mode the prompt starts the show with its sound from machine
time 0, the first key does not end it, the timer and the display run at
their rates on the page's clock, a later key ends it, and the goodbye
appears. On a held picture the scaling is checked at several page sizes.
"""
import base64
import os
import subprocess
import sys
import tempfile
import time
import unittest
import wave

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
# A sample above this (of 32768) is no longer the silence before the
# first note; the page's sound worklet uses the same level.
LOUD_LEVEL = 300
# The picture the scaling is checked with: the credits over the plasma,
# sharp edges in both directions.
SCALING_TICK = 6700
# Page sizes (CSS pixels of the window): whole multiples of 320 x 240 that
# are whole or not down, one where the picture must shrink.
WINDOW_SIZES = [(1600, 1343), (1280, 1024), (1000, 700), (700, 500), (400, 400), (300, 200)]

# The canvas against the picture it shows: returns the canvas's size and
# place, and how many of its device pixels break the sharp 4:3 scaling. A
# canvas w = 320 k wide gives every source column k device columns. Down,
# a device row inside one source row must have that row's colour exactly;
# one that straddles a seam may blend the two rows, and only such rows may.
SCALING_CHECK = """
const source = atob(arguments[0]);
const c = document.getElementById('screen'), r = c.getBoundingClientRect();
const w = c.width, h = c.height, k = w / 320;
const data = c.getContext('2d').getImageData(0, 0, w, h).data;
const result = {w, h, left: r.left, top: r.top, cw: r.width, ch: r.height, iw: innerWidth, ih: innerHeight,
                ratio: devicePixelRatio, wrong: 0, blendedRows: 0, seams: 0};
if (!Number.isInteger(k)) return result;
const at = (row, x, ch) => source.charCodeAt((row * 320 + Math.floor(x / k)) * 3 + ch);
for (let y = 0; y < h; ++y) {
  const r0 = Math.floor(y * 200 / h), r1 = Math.floor(((y + 1) * 200 - 1) / h);
  if (r1 !== r0) ++result.seams;
  let blended = false;
  for (let x = 0; x < w; ++x) {
    for (let ch = 0; ch < 3; ++ch) {
      const v = data[(y * w + x) * 4 + ch], a = at(r0, x, ch), b = at(r1, x, ch);
      if (v === a) continue;
      if (r1 !== r0 && v >= Math.min(a, b) && v <= Math.max(a, b)) { blended = true; continue; }
      ++result.wrong;
    }
  }
  if (blended) ++result.blendedRows;
}
return result;
"""


def wait_for(driver, script, timeout, every=0.25):
    deadline = time.time() + timeout
    while True:
        value = driver.execute_script(script)
        if value or time.time() > deadline:
            return value
        time.sleep(every)


def first_loud_ms(path):
    """Machine time of the first sample above LOUD_LEVEL in a 16-bit mono WAV file."""
    with wave.open(path) as w:
        rate, frames = w.getframerate(), w.readframes(w.getnframes())
    for i in range(0, len(frames), 2):
        if abs(int.from_bytes(frames[i:i + 2], 'little', signed=True)) > LOUD_LEVEL:
            return i // 2 * 1000 / rate
    return None


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # What the capture tool makes of the show: the pictures and the sound.
        with tempfile.TemporaryDirectory() as folder:
            files = {t: os.path.join(folder, f'{t}.png') for t in SCENE_TICKS}
            sound = os.path.join(folder, 'show.wav')
            subprocess.run([CAPTURE, '--audio', sound, '--key-at', '100'], check=True, stdout=subprocess.DEVNULL)
            cls.first_loud_ms = first_loud_ms(sound)
            subprocess.run([CAPTURE] + [a for t in SCENE_TICKS for a in ('--snapshot', f'{t}={files[t]}')],
                           check=True, stdout=subprocess.DEVNULL)
            cls.expected = {t: png.read_rgb(files[t]) for t in SCENE_TICKS}
        cls.site = browser.Site(SITE)
        cls.driver = browser.open_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.site.close()

    def test_simulated_time_shows_the_capture_tools_pictures(self):
        expected = self.expected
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
        # The music plays from the start: the worklet hears the synthesiser,
        # its first frame is the sound of machine time 0, and the first note
        # comes where it comes in the capture tool's sound.
        self.assertTrue(wait_for(d, 'return seedsprout.audio.peak > 0.02', 10), 'the sound is silent')
        audio = d.execute_script('return seedsprout.audio')
        self.assertAlmostEqual(audio['firstPlayedMs'], 0, delta=0.01)
        self.assertIsNotNone(self.first_loud_ms)
        self.assertAlmostEqual(audio['firstLoudMs'], self.first_loud_ms, delta=0.5)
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

        # The page's clock drives the timer at its 50 Hz and the display at its
        # 70 Hz: the landscape draws a frame at every retrace.
        self.assertTrue(wait_for(d, 'return seedsprout.step === "LandscapeScene"', 60), 'no landscape')
        time.sleep(1)
        first = d.execute_script('return seedsprout.machine()')
        time.sleep(4)
        last = d.execute_script('return seedsprout.machine()')
        seconds = (last['machineMs'] - first['machineMs']) / 1000
        self.assertAlmostEqual(last['timerInterruptsRun'] / (last['machineMs'] / 1000), 1193180 / 0x5D37, delta=0.05)
        self.assertAlmostEqual((last['videoWrites'] - first['videoWrites']) / seconds, 70, delta=1)
        self.assertEqual(last['timerInterruptsLost'], 0)
        self.assertEqual(d.execute_script('return seedsprout.step'), 'LandscapeScene')
        self.assertEqual(d.execute_script('return seedsprout.audio.dryQuanta'), 0, 'the sound ran dry')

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

    def test_switches_that_name_no_tick_are_refused(self):
        d = self.driver
        for switch in ['hold=abc', 'hold=', 'hold=Infinity', 'hold=-1', 'hold=1e3', 'hold=%201500',
                       f'hold={2**32 + 1500}', 'snap=700,x']:
            with self.subTest(switch=switch):
                d.get(self.site.url + f'?virtual&{switch}')
                self.assertTrue(wait_for(d, 'return seedsprout.errors.length > 0', 30), 'not refused')
                errors = d.execute_script('return seedsprout.errors')
                self.assertEqual(len(errors), 1, errors)
                self.assertIn('not a tick of the show', errors[0])
                self.assertFalse(d.execute_script('return seedsprout.started'))
                self.assertFalse(d.execute_script('return seedsprout.held'))

    def test_picture_is_sharp_at_4_3_with_black_bars_at_any_page_size(self):
        d = self.driver
        _, _, picture = self.expected[SCALING_TICK]
        encoded = base64.b64encode(picture).decode()
        d.get(self.site.url + f'?virtual&hold={SCALING_TICK}')
        self.assertTrue(wait_for(d, 'return seedsprout.held', 60), 'the show did not stop at the picture')
        self.assertFalse(d.find_element(By.ID, 'fullscreen').is_displayed(), 'a still shows the fullscreen button')
        try:
            for size in WINDOW_SIZES:
                with self.subTest(window=size):
                    d.set_window_size(*size)
                    time.sleep(0.3)
                    box = d.execute_script(SCALING_CHECK, encoded)
                    self.check_box(box)
                    if box['w'] >= 320:
                        self.assertEqual(box['wrong'], 0, box)
                        # Rows stay sharp: at most one blended device row a seam.
                        self.assertLessEqual(box['blendedRows'], box['seams'], box)
                        if box['h'] % 200 == 0:
                            self.assertEqual(box['blendedRows'], 0, box)
                    if size == (700, 500):
                        self.check_black_bars(box)
        finally:
            d.set_window_size(*browser.WINDOW_SIZE)
        self.assertEqual(browser.console_errors(d), [])

    def check_black_bars(self, box):
        """The page as the screen shows it: black everywhere but the picture, which is the canvas's."""
        d = self.driver
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'page.png')
            d.save_screenshot(path)
            width, height, page = png.read_rgb(path)
        canvas = base64.b64decode(d.execute_script(
            'const c = document.getElementById("screen");'
            'const p = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;'
            'let s = ""; for (let i = 0; i < p.length; i += 4) s += String.fromCharCode(p[i], p[i + 1], p[i + 2]);'
            'return btoa(s);'))
        self.assertEqual(box['ratio'], 1)
        self.assertEqual((width, height), (box['iw'], box['ih']))
        left, top, w, h = round(box['left']), round(box['top']), box['w'], box['h']
        self.assertGreater(left + top, 0, 'no bars at this size')
        for y in range(height):
            row = page[y * width * 3:(y + 1) * width * 3]
            if top <= y < top + h:
                self.assertEqual(row[left * 3:(left + w) * 3], canvas[(y - top) * w * 3:(y - top + 1) * w * 3],
                                 f'row {y} is not the canvas')
                row = row[:left * 3] + row[(left + w) * 3:]
            # A still has no fullscreen button in its corner.
            self.assertEqual(row.count(0), len(row), f'row {y} is not black outside the picture')

    def check_layout(self):
        d = self.driver
        time.sleep(0.3)
        self.check_box(d.execute_script('const c = document.getElementById("screen"), r = c.getBoundingClientRect();'
                                        'return {w: c.width, h: c.height, left: r.left, top: r.top, cw: r.width,'
                                        ' ch: r.height, iw: innerWidth, ih: innerHeight, ratio: devicePixelRatio}'))

    def check_box(self, box):
        """The picture at 4:3, in whole multiples of 320 x 240 device pixels where the page is large enough
        (else as large as it fits), centred."""
        if box['iw'] * box['ratio'] >= 320 and box['ih'] * box['ratio'] >= 240:
            self.assertEqual(box['w'] % 320, 0, box)
            self.assertEqual(box['w'] * 3, box['h'] * 4, box)
            k = box['w'] // 320
            self.assertTrue(320 * (k + 1) > box['iw'] * box['ratio'] or 240 * (k + 1) > box['ih'] * box['ratio'],
                            f'a larger whole multiple would fit: {box}')
        else:
            self.assertLessEqual(abs(box['w'] * 3 - box['h'] * 4), 4, box)
            self.assertTrue(box['w'] >= box['iw'] * box['ratio'] - 1 or box['h'] >= box['ih'] * box['ratio'] - 1,
                            f'the picture does not fill the small page: {box}')
        self.assertAlmostEqual(box['cw'] * box['ratio'], box['w'], delta=0.01)
        self.assertLessEqual(abs(box['left'] - (box['iw'] - box['cw']) / 2), 1, box)
        self.assertLessEqual(abs(box['top'] - (box['ih'] - box['ch']) / 2), 1, box)


if __name__ == '__main__':
    SITE, CAPTURE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
