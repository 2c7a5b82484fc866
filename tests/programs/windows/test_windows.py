"""The Windows program under Wine, in a virtual X server.

    tests/programs/windows/test_windows.py BUILD_FOLDER CAPTURE_PROGRAM

The test build (seedsprout-test.exe) holds the show, run on the simulated
PC, on the picture of one moment; the window must show the capture tool's
picture of that moment, sampled at the source's pixel grid through the
window's sharp 4:3 scaling, with black bars when the window is not 4:3,
and F12 must save it as a 1600 x 1200 PNG. The program itself
(seedsprout.exe) must ignore modifier keys pressed alone, keep its own keys
(Alt+Enter, F11 and a double click toggle full screen while the show goes
on), end on an
ordinary key with "Kiitos!" and exit code 0, and, as the Wine prefix here
has no sound device, say so in one line and run silently.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
import png  # noqa: E402

BUILD = CAPTURE = None

# One tick in each of five scenes: dissolve, title, landscape, plasma
# landscape, plasma captions.
SCENE_TICKS = [700, 2000, 3000, 4400, 6700]
# The picture F12 and the black bars are checked with: the credits over
# the plasma, sharp edges in both directions.
BARS_TICK = 6700
SCREEN = (1280, 1024)
# The screenshots' writer holds this many pictures still to write
# (ScreenshotWriter::QueueLength); a burst of F12 presses is longer.
QUEUE_LENGTH = 4
BURST = 30
NO_SOUND_LINE = 'seedsprout: no sound device could be opened (none was found); the show goes on without sound.'


def wait_for(condition, timeout=30):
    """True once condition() is; False if it is not within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def four_by_three(width, height):
    """The window's picture rectangle: the largest 4:3 one that fits, centred."""
    w, h = width, width * 3 // 4
    if h > height:
        h, w = height, height * 4 // 3
    return (width - w) // 2, (height - h) // 2, w, h


class Wine:
    """A fresh Wine prefix and home, a virtual X server, and the programs run in them."""

    def __init__(self, folder):
        self.folder = folder
        self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', f'{SCREEN[0]}x{SCREEN[1]}x24',
                                      '-nolisten', 'tcp'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = self.xvfb.stdout.readline().decode().strip()
        home = os.path.join(folder, 'home')
        os.makedirs(home)
        self.env = dict(os.environ, DISPLAY=':' + display, HOME=home, WINEPREFIX=os.path.join(folder, 'prefix'),
                        WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
        self.env.pop('WAYLAND_DISPLAY', None)
        started = time.monotonic()
        self.run(['wineboot', '-i'])
        # No audio driver: the prefix has no sound device, as a machine
        # without a sound card.
        self.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\Drivers', '/v', 'Audio', '/d', '', '/f'])
        self.run(['wineserver', '-w'])
        print(f'Wine prefix ready in {time.monotonic() - started:.1f} s', file=sys.stderr)

    def run(self, command):
        subprocess.run(command, env=self.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=600)

    def start(self, program, *args, env=None):
        return subprocess.Popen(['wine', os.path.join(BUILD, program), *args], env=dict(self.env, **(env or {})),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def xdotool(self, *args):
        return subprocess.run(['xdotool', *args], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout.strip()

    def window(self, timeout=120):
        """The program's window, once it is shown."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool('search', '--onlyvisible', '--name', '^Seed Sprout$')
            if found:
                return found.split()[0]
            time.sleep(0.25)
        raise AssertionError('the window did not open')

    def geometry(self, window):
        values = dict(line.split('=') for line in self.xdotool('getwindowgeometry', '--shell', window).split())
        return int(values['WIDTH']), int(values['HEIGHT'])

    def grab(self, window):
        """(width, height, RGB bytes) of the window's drawing area as the X server shows it."""
        width, height = self.geometry(window)
        path = os.path.join(self.folder, 'grab.rgb')
        subprocess.run(['import', '-window', window, '-depth', '8', f'rgb:{path}'], env=self.env, check=True,
                       timeout=30)
        with open(path, 'rb') as f:
            rgb = f.read()
        if len(rgb) != width * height * 3:
            raise AssertionError(f'grab of {len(rgb)} bytes for {width} x {height}')
        return width, height, rgb

    def key(self, window, *keys):
        self.xdotool('windowfocus', '--sync', window)
        for k in keys:
            self.xdotool('key', '--clearmodifiers', k)
            time.sleep(0.2)

    def pictures(self):
        return sorted(glob.glob(os.path.join(self.env['WINEPREFIX'], 'drive_c', 'users', '*', 'Pictures',
                                             'seedsprout-*.png')))

    def close(self):
        subprocess.run(['wineserver', '-k'], env=self.env, stderr=subprocess.DEVNULL)
        self.xvfb.terminate()
        self.xvfb.wait()


def differing_samples(grab, expected, rect):
    """Source pixels whose colour at the centre of their place in the window differs from the picture."""
    width, _, rgb = grab
    x0, y0, w, h = rect
    differing = 0
    for sy in range(200):
        y = y0 + (2 * sy + 1) * h // 400
        for sx in range(320):
            x = x0 + (2 * sx + 1) * w // 640
            at = (y * width + x) * 3
            source = (sy * 320 + sx) * 3
            if rgb[at:at + 3] != expected[source:source + 3]:
                differing += 1
    return differing


def outside_is_black(grab, rect):
    width, height, rgb = grab
    x0, y0, w, h = rect
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        if y0 <= y < y0 + h:
            row = row[:x0 * 3] + row[(x0 + w) * 3:]
        if row.count(0) != len(row):
            return False
    return True


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='seedsprout-wine-')
        files = {t: os.path.join(cls.folder, f'snapshot-{t}.png') for t in SCENE_TICKS}
        subprocess.run([CAPTURE] + [a for t in SCENE_TICKS for a in ('--snapshot', f'{t}={files[t]}')],
                       check=True, stdout=subprocess.DEVNULL, timeout=600)
        cls.expected = {t: png.read_rgb(files[t]) for t in SCENE_TICKS}
        cls.wine = Wine(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def held(self, tick):
        """The test build held at `tick`, its window, and the window's grab once the picture stands."""
        process = self.wine.start('seedsprout-test.exe', '--scale', '3', env={'SEEDSPROUT_HOLD_TICK': str(tick)})
        window = self.wine.window()
        deadline = time.monotonic() + 120
        previous = None
        while time.monotonic() < deadline:
            grab = self.wine.grab(window)
            if grab == previous and grab[2].count(0) != len(grab[2]):
                return process, window, grab
            previous = grab
            time.sleep(0.5)
        process.kill()
        raise AssertionError(f'the picture at tick {tick} did not stand still')

    def end_held(self, process, window):
        self.wine.key(window, 'alt+F4')
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, err)
        return out, err

    def test_held_pictures_are_the_capture_tools_through_the_sharp_scaling(self):
        for tick in SCENE_TICKS:
            with self.subTest(tick=tick):
                width, height, expected = self.expected[tick]
                self.assertEqual((width, height), (320, 200))
                process, window, grab = self.held(tick)
                try:
                    self.assertEqual(grab[:2], (960, 720))
                    self.assertEqual(differing_samples(grab, expected, four_by_three(960, 720)), 0)
                finally:
                    self.end_held(process, window)

    def test_a_window_of_another_shape_has_black_bars_and_f12_saves_the_picture_at_1600_by_1200(self):
        _, _, expected = self.expected[BARS_TICK]
        before = set(self.wine.pictures())
        process, window, _ = self.held(BARS_TICK)
        try:
            # Bars beside and above and below; at twice the source's size
            # or more, as here, the centre of every source pixel keeps its
            # colour (smaller, the scaling blends neighbours).
            for size in [(1000, 600), (700, 900)]:
                with self.subTest(size=size):
                    self.wine.xdotool('windowsize', '--sync', window, str(size[0]), str(size[1]))
                    self.assertTrue(wait_for(lambda: self.wine.geometry(window) == size))
                    # The picture drawn again at the new size.
                    time.sleep(1.0)
                    grab = self.wine.grab(window)
                    self.assertEqual(grab[:2], size)
                    rect = four_by_three(*size)
                    self.assertTrue(outside_is_black(grab, rect), f'not black outside {rect}')
                    self.assertEqual(differing_samples(grab, expected, rect), 0)
            self.wine.key(window, 'F12')
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not set(self.wine.pictures()) - before:
                time.sleep(0.25)
            saved = sorted(set(self.wine.pictures()) - before)
            # A burst of presses, far quicker than pictures are written: the
            # writer takes what its queue holds, the rest are dropped with
            # one line for them all.
            self.wine.xdotool('windowfocus', '--sync', window)
            self.wine.xdotool('key', '--clearmodifiers', '--repeat', str(BURST), '--delay', '1', 'F12')
            deadline = time.monotonic() + 60
            count = -1
            while time.monotonic() < deadline and count != len(self.wine.pictures()):
                count = len(self.wine.pictures())
                time.sleep(2.0)
        finally:
            _, err = self.end_held(process, window)
        self.assertEqual(len(saved), 1, err)
        self.assertIn(b'seedsprout: screenshot saved as C:\\users\\', err)
        burst = sorted(set(self.wine.pictures()) - before - set(saved))
        self.assertGreaterEqual(len(burst), QUEUE_LENGTH, err)
        self.assertLess(len(burst), BURST, err)
        self.assertEqual(err.count(b'presses are dropped'), 1, err)
        self.assertEqual(err.count(b'screenshot saved as'), 1 + len(burst), err)
        for path in burst:
            self.assertEqual(subprocess.run(['identify', '-format', '%w %h %m', path], capture_output=True,
                                            text=True, check=True).stdout, '1600 1200 PNG')
        # Nothing half written is left beside them.
        folder = os.path.dirname(saved[0])
        self.assertEqual([name for name in os.listdir(folder) if name.endswith('.partial')], [])
        # ImageMagick reads it through libpng, which checks every chunk.
        size = subprocess.run(['identify', '-format', '%w %h %m', saved[0]], capture_output=True, text=True,
                              check=True).stdout
        self.assertEqual(size, '1600 1200 PNG')
        rgb = subprocess.run(['convert', saved[0], '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
        self.assertEqual(len(rgb), 1600 * 1200 * 3)
        # Each pixel of the picture a 5 x 6 block.
        differing = 0
        for y in range(1200):
            for x in range(0, 1600, 5):
                at = (y * 1600 + x) * 3
                source = ((y // 6) * 320 + x // 5) * 3
                if rgb[at:at + 15] != expected[source:source + 3] * 5:
                    differing += 1
        self.assertEqual(differing, 0)

    def toggle(self, window, how):
        if how == 'double click':
            self.wine.xdotool('mousemove', '--window', window, '100', '100')
            self.wine.xdotool('click', '--repeat', '2', '--delay', '80', '1')
        else:
            self.wine.key(window, how)

    def test_the_show_keeps_its_keys_toggles_full_screen_and_ends_on_a_key(self):
        process = self.wine.start('seedsprout.exe', '--scale', '3')
        window = self.wine.window()
        try:
            time.sleep(2)
            # Modifiers alone are no keystroke.
            self.wine.key(window, 'shift', 'ctrl', 'alt', 'super')
            time.sleep(1.5)
            self.assertIsNone(process.poll(), 'a modifier key ended the show')
            self.assertEqual(self.wine.geometry(window), (960, 720))
            for toggle in ['alt+Return', 'F11', 'double click']:
                with self.subTest(toggle=toggle):
                    self.toggle(window, toggle)
                    self.assertTrue(wait_for(lambda: self.wine.geometry(window) == SCREEN),
                                    f'not full screen: {self.wine.geometry(window)}')
                    time.sleep(0.5)
                    first = self.wine.grab(window)
                    self.assertTrue(outside_is_black(first, four_by_three(*SCREEN)))
                    time.sleep(1.0)
                    # The show goes on in full screen.
                    self.assertNotEqual(self.wine.grab(window)[2], first[2])
                    self.assertIsNone(process.poll())
                    self.toggle(window, toggle)
                    self.assertTrue(wait_for(lambda: self.wine.geometry(window) == (960, 720)),
                                    f'not back in its window: {self.wine.geometry(window)}')
            self.assertIsNone(process.poll(), 'a key of the window ended the show')
            self.wine.key(window, 'space')
            out, err = process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual(out, b'Kiitos!\r\n')
        # No sound device here: one line says so, and the show ran silent.
        self.assertEqual(err.decode().splitlines(), [NO_SOUND_LINE])

    def test_closing_the_window_ends_the_show_in_order_and_mute_opens_no_device(self):
        process = self.wine.start('seedsprout.exe', '--scale', '2', '--mute')
        window = self.wine.window()
        try:
            time.sleep(2)
            self.assertEqual(self.wine.geometry(window), (640, 480))
            self.wine.key(window, 'alt+F4')
            out, err = process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual(out, b'Kiitos!\r\n')
        self.assertEqual(err, b'')

    def test_started_from_a_command_line_its_lines_reach_a_pipe(self):
        # A window program has no console of its own: started by cmd.exe
        # it writes to the standard handles it was given, here pipes.
        program = 'Z:' + os.path.abspath(os.path.join(BUILD, 'seedsprout.exe')).replace('/', '\\')
        bad = rb"seedsprout: unknown option '--no-such-option'.*\r\n"
        for args, code, out, err in [('--version', 0, rb'seedsprout \d+\.\d+(\.\d+)*\r\n', b''),
                                     ('--no-such-option', 2, b'', bad)]:
            with self.subTest(args=args):
                r = subprocess.run(['wine', 'cmd', '/c', f'{program} {args}'], env=self.wine.env,
                                   capture_output=True, timeout=120)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertRegex(r.stdout, b'^' + out + rb'\Z')
                self.assertRegex(r.stderr, b'^' + err + rb'\Z')


if __name__ == '__main__':
    BUILD, CAPTURE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
