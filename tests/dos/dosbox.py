"""One DOSBox run of a DOS program, headless, in a folder of its own.

The folder holds the emulated C: drive (the programs, what they write),
the emulator's captures (screenshots, raw OPL captures, its sound), its
configuration and its log. Sessions that need keys run in an Xvfb
server of their own, so that several can run side by side.

After the program under test the autoexec records its exit code
(EL.TXT), the BIOS's video mode (MODE.TXT, by VIDMODE.COM) and then writes
NEXT.TXT: that file exists only if DOS went on to the next command. The
helpers (tests/dos/helpers/) are copied to C: with the programs.
"""
import os
import re
import shutil
import subprocess
import time

# EL.BAT: IF ERRORLEVEL n is true for codes of n and more, so the last SET
# that runs holds the code. (The emulator's shell opens a line's output
# file before it looks at the IF, so the lines cannot write the file.)
ERRORLEVEL_BATCH = 'set EL=0\r\n' + ''.join(f'if errorlevel {n} set EL={n}\r\n' for n in range(1, 256)) + \
    'echo %EL%> EL.TXT\r\n'

# Bindings of the emulator's events to SDL key numbers: F7 (288) starts and
# stops the raw OPL capture, F6 (287) the sound's, F5 (286) takes a
# screenshot; space and Enter go to the emulated keyboard.
MAPPER = ('hand_caprawopl "key 288"\nhand_recwave "key 287"\nhand_scrshot "key 286"\nkey_space "key 32"\n'
          'key_enter "key 13"\n')
OPL_CAPTURE_KEY, SOUND_CAPTURE_KEY, SCREENSHOT_KEY = 'F7', 'F6', 'F5'

# The chip's own sample rate, for the OPL2 and the mixer both: the sound is
# made at the rate the chip makes it and recorded without resampling.
MIXER_RATE = 49716


class XServerLost(Exception):
    pass


SCREENSHOT_LINE = re.compile(r'Capturing Screenshot to (\S+\.png)')


class Session:
    def __init__(self, root, name, command, files, settings=None, keys=False, pause_after=False,
                 before=()):
        """command: the autoexec line that runs the program under test (its
        output goes to OUT.TXT); files: the programs to copy to C:;
        settings: {(section, key): value} over the defaults below; keys: run
        in an X server so that keys can be sent (and the emulator's own keys
        start its captures); pause_after: wait for a key after NEXT.TXT
        (WAITKEY.COM), so that the screen after the program can be captured
        (LEFT.TXT then says what keystrokes the program left); before:
        commands to run first (a resident program, say)."""
        self.name = name
        self.dir = os.path.abspath(os.path.join(root, name))
        self.drive = os.path.join(self.dir, 'c')
        self.captures = os.path.join(self.dir, 'captures')
        self.log_path = os.path.join(self.dir, 'dosbox.log')
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.drive)
        os.makedirs(self.captures)
        for f in files:
            shutil.copy(f, os.path.join(self.drive, os.path.basename(f).upper()))
        with open(os.path.join(self.drive, 'EL.BAT'), 'w', newline='') as f:
            f.write(ERRORLEVEL_BATCH)
        # The emulator's keys, all there are in this run: its own on F5, F6
        # and F7 without modifiers (the X server keeps ctrl+alt+Fn for
        # itself, and a capture key the mapper missed would reach the program
        # as a keystroke), and space and Enter for the programs.
        self.mapper_path = os.path.join(self.dir, 'mapper.map')
        with open(self.mapper_path, 'w') as f:
            f.write(MAPPER)
        config = {
            ('sdl', 'usescancodes'): 'false',
            ('sdl', 'mapperfile'): self.mapper_path,
            ('dosbox', 'captures'): self.captures,
            ('dosbox', 'machine'): 'svga_s3',
            ('cpu', 'cycles'): 'fixed 1000000',
            ('mixer', 'rate'): str(MIXER_RATE),
            # The PC the show is written for: an OPL2 card at 388h (an AdLib),
            # no Sound Blaster beside it. The PC speaker stays out of the
            # recording: the show never sounds it, and the emulator would mix
            # in its idle level, a constant -16 dBFS that steps at its start
            # and fades some 12 s later.
            ('sblaster', 'sbtype'): 'none',
            ('sblaster', 'oplmode'): 'opl2',
            ('sblaster', 'oplrate'): str(MIXER_RATE),
            ('speaker', 'pcspeaker'): 'false',
            ('dos', 'ems'): 'false',
        }
        config.update(settings or {})
        sections = {}
        for (section, key), value in config.items():
            sections.setdefault(section, []).append(f'{key}={value}')
        autoexec = [f'mount c "{self.drive}"', 'c:', *before, f'{command} > OUT.TXT', 'call EL.BAT',
                    'VIDMODE > MODE.TXT', 'echo next> NEXT.TXT']
        if pause_after:
            autoexec.append('WAITKEY > LEFT.TXT')
        autoexec.append('exit')
        self.conf_path = os.path.join(self.dir, 'dosbox.conf')
        with open(self.conf_path, 'w') as f:
            for section, lines in sections.items():
                f.write(f'[{section}]\n' + '\n'.join(lines) + '\n')
            f.write('[autoexec]\n' + '\n'.join(autoexec) + '\n')
        self.keys = keys
        self.xvfb = self.dosbox = self.window = None
        self.started = None

    def start(self, attempts=3):
        """Starts the emulator (in an X server of its own if keys are
        wanted). An X server of another program on this machine that goes
        away can take its display's socket with it: such a start is made
        again, on another display."""
        for attempt in range(attempts):
            try:
                return self._start()
            except XServerLost:
                self.stop()
                if attempt + 1 == attempts:
                    raise

    def _start(self):
        # No sound card: the emulator's own sound capture records what it
        # mixes, in the emulated machine's time.
        env = dict(os.environ, HOME=self.dir, SDL_AUDIODRIVER='dummy')
        if self.keys:
            # Only X: where it cannot open its display, SDL would otherwise
            # fall back to drawing on the terminal, without a window.
            env.update(DISPLAY=self._x_server(), SDL_VIDEODRIVER='x11')
            self.env = env
        else:
            env['SDL_VIDEODRIVER'] = 'dummy'
        # Line-buffered, so that the log shows at once what a hot key did.
        with open(self.log_path, 'w') as log:
            self.dosbox = subprocess.Popen(['stdbuf', '-oL', 'dosbox', '-conf', self.conf_path], env=env,
                                           stdout=log, stderr=subprocess.STDOUT, cwd=self.dir)
        self.started = time.monotonic()
        self.window = None
        if self.keys:
            deadline = time.monotonic() + 20
            while not self.window:
                if time.monotonic() > deadline or self.dosbox.poll() is not None:
                    if "Can't init SDL" in self.log():
                        raise XServerLost()
                    tail = ' / '.join(line for line in self.log().splitlines()[-3:] if 'XGetInputFocus' not in line)
                    tail = ''.join(c for c in tail if c.isprintable())[-300:]
                    raise RuntimeError(f'{self.name}: no DOSBox window (exit status {self.dosbox.poll()}; {tail})')
                found = subprocess.run(['xdotool', 'search', '--class', 'dosbox'], env=self.env,
                                       capture_output=True, text=True).stdout.split()
                self.window = found[0] if found else None
                time.sleep(0.1)

    def _x_server(self):
        """An Xvfb of this run's own, on a display it picks; the display."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '800x600x24',
                                      '-nolisten', 'tcp'], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            display = r.readline().strip()
        if not display:
            raise RuntimeError(f'{self.name}: Xvfb did not start')
        return ':' + display

    def log(self):
        with open(self.log_path, errors='replace') as f:
            return f.read()

    def send(self, key):
        # Real key events (XTEST) to the focused window: the emulator may miss
        # synthetic ones.
        subprocess.run(['xdotool', 'windowfocus', self.window], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(['xdotool', 'key', key], env=self.env, check=True, stderr=subprocess.DEVNULL)

    def hot_key(self, key, confirmation, timeout=20):
        """Sends one of the emulator's own keys until its log shows the
        confirmation once more (keys sent before the emulator reads its
        window's events are lost); returns the new log line's match."""
        pattern = re.compile(confirmation)
        before = len(pattern.findall(self.log()))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.running():
            self.send(key)
            wait_until = time.monotonic() + 0.5
            while time.monotonic() < wait_until:
                found = list(pattern.finditer(self.log()))
                if len(found) > before:
                    return found[before]
                time.sleep(0.05)
        raise RuntimeError(f'{self.name}: DOSBox did not take {key}')

    def screenshot(self):
        """A new screenshot of the emulated screen; its path, once the
        emulator has written all of it."""
        path = self.hot_key(SCREENSHOT_KEY, SCREENSHOT_LINE.pattern).group(1)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open(path, 'rb') as f:
                    if f.read().endswith(b'IEND\xaeB`\x82'):
                        return path
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise RuntimeError(f'{self.name}: the screenshot {path} was not completed')

    def start_sound_capture(self):
        return self.hot_key(SOUND_CAPTURE_KEY, r'Capturing Wave Output to (\S+\.wav)').group(1)

    def stop_sound_capture(self):
        self.hot_key(SOUND_CAPTURE_KEY, 'Stopped capturing wave output')

    def running(self):
        return self.dosbox is not None and self.dosbox.poll() is None

    def program_done(self):
        return os.path.exists(os.path.join(self.drive, 'NEXT.TXT'))

    def wait_program(self, timeout):
        """Waits until DOS has gone past the program; True if it did."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.program_done():
                return True
            if not self.running():
                return self.program_done()
            time.sleep(0.1)
        return False

    def wait_exit(self, timeout):
        try:
            self.dosbox.wait(timeout)
        except subprocess.TimeoutExpired:
            pass
        self.stop()

    def stop(self):
        for p in (self.dosbox, self.xvfb):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def text(self, name):
        """A file the run wrote on C:, or None."""
        try:
            with open(os.path.join(self.drive, name), 'rb') as f:
                return f.read().decode('latin-1')
        except FileNotFoundError:
            return None

    def exit_code(self):
        value = self.text('EL.TXT')
        return int(value.strip()) if value else 0

    def captured(self, extension):
        return sorted(os.path.join(self.captures, f) for f in os.listdir(self.captures) if f.endswith(extension))
