"""Runs the DOS program in DOSBox and checks it against the capture tool.

  harness.py --work DIR --helpers DIR (--programs DIR | --fixture DIR)
             --capture PROGRAM --oplrender PROGRAM [--holds H,H,...]

--programs: a folder with SEEDSPRT.EXE and SSTEST.EXE (SSTEST HOLD=T
freezes the show at the first retrace after TickCount passes T; a key then
ends it). --fixture: a folder with FIXTURE.COM, a small stand-in that
proves the harness itself (tests/dos/fixture/). --helpers: VIDMODE.COM,
EATMEM.COM and WAITKEY.COM. Every check prints its figures; the exit status
is 1 if any check failed.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
import loudness  # noqa: E402
import pictures  # noqa: E402
import registers  # noqa: E402

TICK_MS = 20  # the show's timer tick
HELD_SHOTS = 5  # screenshots a second apart that show the same: the picture is held
TEXT_MODE_SCREEN = (640, 400)  # a screenshot of 80 x 25 text on DOSBox's S3 card
HERE = os.path.dirname(os.path.abspath(__file__))


class Target:
    """What runs in DOSBox and what it is compared with."""

    def __init__(self, args):
        self.work = os.path.abspath(args.work)
        os.makedirs(self.work, exist_ok=True)
        helpers = [os.path.join(args.helpers, n) for n in ('VIDMODE.COM', 'EATMEM.COM', 'WAITKEY.COM')]
        self.holds = args.holds.split(',') if args.holds else None
        if args.fixture:
            self.fixture = True
            self.files = [os.path.join(args.fixture, 'FIXTURE.COM')] + helpers
            self.show, self.held = 'FIXTURE', 'FIXTURE HOLD={}'
            self.holds = self.holds or ['0', '17', '40', '63']
            self.show_seconds, self.key_after, self.tick_seconds = 6, 2, 0
            # Its one refusal: too little conventional memory.
            self.refusals = [('a 300 KB resident program', {}, ['EATMEM 300'])]
        else:
            self.fixture = False
            self.files = [os.path.join(args.programs, n) for n in ('SEEDSPRT.EXE', 'SSTEST.EXE')] + helpers
            self.show, self.held = 'SEEDSPRT', 'SSTEST HOLD={}'
            # Frames of five scenes, as STEP:FRAME (the FRAME-th frame put on
            # the screen since step STEP began, steps numbered as the
            # capture's report lists them): dissolve, title, zoom out,
            # landscape, plasma caption. Scenes draw frame by frame; the PC
            # takes time to set a scene up and to draw a frame where the
            # simulated one takes none, and DOSBox's display refreshes at
            # 70.09 Hz, not 70: the same tick is not the same frame, but the
            # same frame of a scene is the same picture. (Not the plasma
            # landscape: its camera follows TickCount as each frame is drawn,
            # so its picture is that of a frame and a tick together, which
            # a PC drawing at its own pace does not meet as the simulated one
            # does.)
            self.holds = self.holds or ['0:150', '1:3', '2:8', '3:4', '6:3']
            self.show_seconds, self.key_after, self.tick_seconds = 153, 8, TICK_MS / 1000
            # No extended memory, asked of the XMS driver and of the BIOS.
            # (DOSBox cannot be set to a processor without an FPU or below a
            # 386, and its memory managers leave the processor in real mode.)
            self.refusals = [
                ('1 MB of memory in all, through XMS', {('dosbox', 'memsize'): '1'}, []),
                ('1 MB of memory in all, no XMS driver', {('dosbox', 'memsize'): '1', ('dos', 'xms'): 'false'}, []),
            ]
        self.capture, self.oplrender, self.parallel = args.capture, args.oplrender, args.parallel
        self.settings = {('cpu', 'cycles'): args.cycles}

    def references(self):
        """The reference register stream, sound and pictures."""
        ref = os.path.join(self.work, 'reference')
        os.makedirs(ref, exist_ok=True)
        self.vgm, self.wav = os.path.join(ref, 'show.vgm'), os.path.join(ref, 'show.wav')
        starts = [0]
        if not self.fixture:
            report = os.path.join(ref, 'report.json')
            subprocess.run([self.capture, '--report', report], check=True, stdout=subprocess.DEVNULL)
            with open(report) as f:
                starts = [s['start_tick'] for s in json.load(f)['scenes']]
        # A hold "N:F" is the F-th frame after step N began (its tick here
        # is the earliest it can come, F display refreshes after the step
        # began), "T" tick T itself.
        self.hold_ticks = {}
        for h in self.holds:
            step, _, n = h.rpartition(':')
            self.hold_ticks[h] = starts[int(step)] + int(n) * 100 // (7 * TICK_MS) if step else int(n)
        self.pictures = {h: os.path.join(ref, f'hold_{h}.png') for h in self.holds}
        if self.fixture:
            script = os.path.join(HERE, 'fixture', 'reference.py')
            subprocess.run([sys.executable, script, 'vgm', self.vgm], check=True)
            for t, path in self.pictures.items():
                subprocess.run([sys.executable, script, 'picture', str(t), path], check=True)
            subprocess.run([self.oplrender, self.vgm, self.wav, '--rate', str(dosbox.MIXER_RATE)], check=True,
                           stdout=subprocess.DEVNULL)
        else:
            command = [self.capture, '--vgm', self.vgm, '--audio', self.wav, '--audio-rate',
                       str(dosbox.MIXER_RATE)]
            for h, path in self.pictures.items():
                command += ['--frame-snapshot' if ':' in h else '--snapshot',
                            f'{h if ":" in h else self.hold_ticks[h]}={path}']
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


class Check:
    def __init__(self, name):
        self.name, self.ok, self.lines = name, True, []

    def expect(self, condition, what):
        self.lines.append(('ok   ' if condition else 'FAIL ') + what)
        self.ok = self.ok and bool(condition)

    def note(self, what):
        self.lines.append('     ' + what)


def ended_well(check, session, text_shot=None):
    """What every ending shares: "Kiitos!", exit code 0, text mode, DOS
    going on (and the screenshot after it shows text)."""
    out = session.text('OUT.TXT')
    check.expect(out == 'Kiitos!\r\n', f'its output is {out!r}')
    check.expect(session.exit_code() == 0, f'exit code {session.exit_code()}')
    back_in_dos(check, session)
    if text_shot:
        w, h, _, _ = pictures.png.read_indexed(text_shot)
        check.expect((w, h) == TEXT_MODE_SCREEN, f'the screen afterwards is {w} x {h} (text: 640 x 400)')


def back_in_dos(check, session):
    mode = (session.text('MODE.TXT') or '').strip()
    check.expect(mode == '03', f'BIOS video mode afterwards {mode or "unknown"}h')
    check.expect(session.program_done(), 'DOS ran the next command')


def after_program(check, session):
    """Screenshot of the screen DOS is back to, then lets the run end."""
    try:
        # The emulator draws its screen a frame at a time: the screenshot
        # of the frame after the mode change is the one to look at.
        time.sleep(0.5)
        shot = session.screenshot()
    except RuntimeError as e:
        check.expect(False, str(e))
        shot = None
    session.send('Return')
    session.wait_exit(20)
    left = (session.text('LEFT.TXT') or 'left: unknown').strip().removeprefix('left: ')
    check.note(f'keystrokes the program left for DOS: {left}')
    return shot


def run_show(target):
    """The whole show with its raw OPL capture and sound."""
    check = Check('the whole show: its end, its register writes, its sound')
    s = dosbox.Session(target.work, 'show', target.show, target.files, settings=target.settings, keys=True,
                       pause_after=True)
    try:
        s.start()
        sound = s.start_sound_capture()
        s.hot_key(dosbox.OPL_CAPTURE_KEY, 'Preparing to capture Raw OPL')
        started = time.monotonic()
        done = s.wait_program(target.show_seconds + 90)
        check.expect(done, f'the program ended, {time.monotonic() - started:.1f} s after the capture keys')
        if done:
            s.stop_sound_capture()
        shot = after_program(check, s) if done else None
    finally:
        s.stop()
    ended_well(check, s, shot)

    captures = s.captured('.dro')
    check.expect(len(captures) == 1, f'one raw OPL capture ({len(captures)})')
    if captures:
        with open(captures[0], 'rb') as f:
            captured, hardware = registers.read_dro(f.read())
        with open(target.vgm, 'rb') as f:
            reference = registers.read_vgm(f.read())
        c = registers.compare(captured, reference)
        check.note(f'raw OPL capture: {len(captured)} writes (hardware type {hardware}), of them {c.skipped} '
                   f'the opening register state')
        if c.start is not None:
            agree, known = registers.opening_agrees(captured[:c.skipped], reference[:c.start])
            check.expect(agree == known, f'the opening state agrees with the VGM\'s registers there: {agree} / {known} '
                         f'(the first chip\'s registers that both hold)')
        if c.start is None:
            check.expect(False, 'the capture\'s writes are nowhere in the capture tool\'s VGM')
        else:
            check.note(f'the capture starts at write {c.start} of the VGM\'s {len(reference)} '
                       f'({reference[c.start].ms / 1000:.3f} s into the show); of the VGM\'s writes from there, '
                       f'{c.unchanging} are ones a capture leaves out (a timer\'s, or a register set to the value '
                       f'it holds)')
            check.expect(c.equal == c.total, f'writes equal, in order: {c.equal} / {c.total}')
            if c.first_difference:
                i, want, got = c.first_difference
                check.note(f'first difference at write {i}: VGM {want}, DOSBox {got}')
            check.expect(c.largest_ms <= TICK_MS,
                         f'largest time difference {c.largest_ms:.2f} ms (within one tick: {TICK_MS} ms)')

    played = loudness.read_wav(sound)
    loudest = loudness.envelope(*played).max()
    check.expect(loudest > -40, f'the loudest 50 ms of DOSBox\'s sound: {loudest:.1f} dBFS (not silent: above -40)')
    r, delay = loudness.follow_recordings(played, loudness.read_wav(target.wav))
    check.expect(r >= 0.9, f'loudness envelope correlation {r:.3f} (at least 0.9; dB RMS per 50 ms past a '
                 f'{loudness.HIGH_PASS_HZ:g} Hz high-pass, {loudness.RANGE_DB:g} dB deep; the capture\'s start '
                 f'{delay:+.2f} s into DOSBox\'s recording)')
    return check


def run_key(target):
    """A key during the show ends it."""
    check = Check('a key during the show')
    s = dosbox.Session(target.work, 'key', target.show, target.files, settings=target.settings, keys=True,
                       pause_after=True)
    try:
        s.start()
        time.sleep(target.key_after)
        check.expect(not s.program_done(), f'still running {target.key_after} s after starting')
        pressed = time.monotonic()
        s.send('space')
        done = s.wait_program(15)
        check.expect(done, f'ended {time.monotonic() - pressed:.2f} s after the key (within 15 s)')
        shot = after_program(check, s) if done else None
    finally:
        s.stop()
    ended_well(check, s, shot)
    return check


def run_hold(target, hold):
    """DOSBox's screenshot of the show held at a moment equals the capture's."""
    tick = target.hold_ticks[hold]
    step, _, n = hold.rpartition(':')
    command = f'SSTEST FRAME={n} AFTER={step}' if step else target.held.format(n)
    check = Check(f'held at {command} ({"from " if step else ""}the capture\'s tick {tick})')
    s = dosbox.Session(target.work, f'hold_{hold}', command, target.files, settings=target.settings, keys=True)
    reference = pictures.capture_levels(target.pictures[hold])
    try:
        s.start()
        time.sleep(1 + tick * target.tick_seconds)
        # The show holds its picture for good once it gets there: the
        # screenshots are taken until one equals the reference, or until the
        # screen has stayed the same for HELD_SHOTS of them.
        deadline = time.monotonic() + 60
        shots, differing, same, last = 0, None, 0, None
        while time.monotonic() < deadline and same < HELD_SHOTS:
            path = s.screenshot()
            shots += 1
            levels = pictures.dosbox_levels(path)
            differing = pictures.differences(levels, reference)
            if differing == 0:
                break
            same = same + 1 if levels == last else 1
            last = levels
            time.sleep(1)
        check.expect(differing == 0, f'DOSBox\'s screenshot equals the capture tool\'s snapshot at 6-bit precision '
                     f'({"its size differs" if differing is None else f"{differing} of 64000 pixels differ"}, '
                     f'{shots} screenshots)')
        if differing:
            check.note(nearest_snapshot(target, tick, path, hold))
        s.send('space')
        check.expect(s.wait_program(15), 'a key ended it')
        s.wait_exit(15)
    finally:
        s.stop()
    out = s.text('OUT.TXT')
    check.expect(out == 'Kiitos!\r\n', f'its output is {out!r}')
    return check


def nearest_snapshot(target, tick, shot, hold, reach=8):
    """For a held picture that differs: the capture's moments around tick
    that it does equal, if any."""
    if target.fixture:
        return 'no other moments to look at'
    folder = os.path.join(target.work, f'hold_{hold}', 'around')
    os.makedirs(folder, exist_ok=True)
    ticks = [t for t in range(tick - reach, tick + reach + 1) if t >= 0 and t != tick]
    command = [target.capture]
    for t in ticks:
        command += ['--snapshot', f'{t}={os.path.join(folder, f"{t}.png")}']
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    held = pictures.dosbox_levels(shot)
    equal = [t for t in ticks if pictures.differences(held, pictures.capture_levels(os.path.join(folder, f'{t}.png')))
             == 0]
    return (f'it equals the capture\'s pictures at ticks {equal}' if equal else
            f'it equals none of the capture\'s pictures at ticks {ticks[0]} to {ticks[-1]}')


def run_refusal(target, index):
    what, settings, before = target.refusals[index]
    check = Check(f'refuses with {what}')
    s = dosbox.Session(target.work, f'refusal_{index}', target.show, target.files,
                       settings={**target.settings, **settings}, before=before)
    try:
        s.start()
        s.wait_exit(30)
    finally:
        s.stop()
    lines = [line for line in (s.text('OUT.TXT') or '').splitlines() if line.strip()]
    check.expect(len(lines) == 1 and lines[0] != 'Kiitos!', f'one line: {lines}')
    check.expect(s.exit_code() != 0, f'exit code {s.exit_code()}')
    back_in_dos(check, s)
    return check


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--work', required=True)
    parser.add_argument('--helpers', required=True)
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument('--programs')
    which.add_argument('--fixture')
    parser.add_argument('--capture', required=True)
    parser.add_argument('--oplrender', required=True)
    # A fixed speed: what the show draws by a tick depends on how fast the
    # processor is, and at "max" DOSBox's speed follows the host's load.
    parser.add_argument('--cycles', default='fixed 1000000',
                        help='DOSBox\'s [cpu] cycles (default: fixed 1000000 instructions a millisecond)')
    parser.add_argument('--holds', help='the moments to hold the show at, comma-separated: T for tick T, N:F for the '
                        'F-th frame put on the screen after step N of the scene sequence began')
    parser.add_argument('--parallel', type=int, default=min(6, max(2, len(os.sched_getaffinity(0)))),
                        help='DOSBox runs at once (default: the processors, 2 to 6)')
    target = Target(parser.parse_args())
    began = time.monotonic()
    target.references()
    # The longest runs first (the whole show, then the latest holds), so
    # that on two processors the short ones fill in beside them.
    holds = sorted(target.holds, key=lambda h: target.hold_ticks[h], reverse=True)
    jobs = [(run_show, ())] + [(run_hold, (h,)) for h in holds] + [(run_key, ())] + \
           [(run_refusal, (i,)) for i in range(len(target.refusals))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(len(jobs), target.parallel)) as pool:
        futures = [pool.submit(job, target, *a) for job, a in jobs]
        checks = []
        for f, (job, a) in zip(futures, jobs):
            try:
                checks.append(f.result())
            except Exception as e:  # a run that could not be made is a failed check
                c = Check(f'{job.__name__}{a}')
                c.expect(False, f'{type(e).__name__}: {e}')
                checks.append(c)
    for c in checks:
        print(f'{"PASS" if c.ok else "FAIL"}  {c.name}')
        for line in c.lines:
            print('      ' + line)
    failed = sum(1 for c in checks if not c.ok)
    print(f'DOSBox checks: {len(checks) - failed} of {len(checks)} passed in {time.monotonic() - began:.0f} s '
          f'({"fixture" if target.fixture else "SEEDSPRT.EXE"})')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
