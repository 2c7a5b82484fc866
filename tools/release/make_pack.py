#!/usr/bin/env python3
"""Puts the release pack together: one zip with the programs, the .nfo, the
file_id.diz, the screenshot and the README.

    make_pack.py --out build-release/seedsprout-1.0.zip --version 1.0
                 --date 2026-12-23 --epoch SECONDS --linux FILE
                 [--dos FILE] [--windows FILE] --screenshot FILE.png
                 --readme README.md

The pack is the same bytes every time it is made from the same files: the
entries are in a fixed order, each with the time given by --epoch (the
last commit's, or SOURCE_DATE_EPOCH), fixed permissions and no extra
fields, compressed at a fixed level. The .nfo and the file_id.diz are also
written beside the zip, to read without unpacking it.
"""
import argparse
import os
import sys
import time
import zipfile

NFO_WIDTH = 80
DIZ_WIDTH = 45
DIZ_LINES = 10

# The lettering of the .nfo's logo, five rows a letter, each mark drawn
# two characters wide.
GLYPHS = {
    'S': [' ####', '#    ', ' ### ', '    #', '#### '],
    'E': ['#####', '#    ', '#### ', '#    ', '#####'],
    'D': ['#### ', '#   #', '#   #', '#   #', '#### '],
    'P': ['#### ', '#   #', '#### ', '#    ', '#    '],
    'R': ['#### ', '#   #', '#### ', '#  # ', '#   #'],
    'O': [' ### ', '#   #', '#   #', '#   #', ' ### '],
    'U': ['#   #', '#   #', '#   #', '#   #', ' ### '],
    'T': ['#####', '  #  ', '  #  ', '  #  ', '  #  '],
}

# A seedling beside the first word.
SPROUT = [
    r'   _   _  ',
    r'  ( \ / ) ',
    r'   \ | /  ',
    r'    \|/   ',
    r' ~~~~|~~~~',
]


def lettering(word):
    rows = []
    for r in range(5):
        cells = [''.join('##' if c == '#' else '  ' for c in GLYPHS[ch][r]) for ch in word]
        rows.append('  '.join(cells).rstrip())
    return rows


def centred(text, width=NFO_WIDTH):
    return (' ' * max(0, (width - len(text)) // 2) + text).rstrip()


def logo():
    seed = [f'{s}    {w}' for s, w in zip(SPROUT, lettering('SEED'))]
    sprout = lettering('SPROUT')
    block = seed + [''] + sprout
    left = max(0, (NFO_WIDTH - max(len(line) for line in block)) // 2)
    return [(' ' * left + line).rstrip() for line in block]


def thousands(n):
    return f'{n:,}'


# What each platform's program needs and how it is started: (title, the
# file's name in the pack, requirements, how to run it).
PLATFORMS = {
    'linux': ('Linux', 'seedsprout-64k', [
        'a 64-bit x86 PC with Linux, an X11 or Wayland desktop, SDL2',
        '(Debian, Ubuntu: libsdl2-2.0-0) and the C++ runtime (libstdc++6);',
        'sound through SDL2 on the default device (it runs without one)',
    ], [
        'chmod +x seedsprout-64k',
        './seedsprout-64k                in a window sized to the desktop',
        './seedsprout-64k --fullscreen   in full screen',
        './seedsprout-64k --help         the other options',
    ]),
    'dos': ('DOS', 'SEEDSPRT.EXE', [
        'a 386 or better with a floating-point unit, extended memory, a',
        'VGA card and, for the music, an OPL2-compatible FM sound card',
        '(AdLib, Sound Blaster) at port 388h, under DOS; or DOSBox',
    ], [
        'SEEDSPRT                        at the DOS prompt',
        'dosbox SEEDSPRT.EXE             in DOSBox',
    ]),
    'windows': ('Windows', 'seedsprout.exe', [
        'Windows 10 or 11 on a 64-bit PC; nothing to install, the one',
        'file carries its runtime',
    ], [
        'a double click on seedsprout.exe, or at a command prompt:',
        'seedsprout.exe --fullscreen     in full screen',
        'seedsprout.exe --help           the other options',
    ]),
}


def nfo_text(version, date, programs, screenshot_name):
    rule = '  ' + '-' * (NFO_WIDTH - 4)
    lines = [''] + logo() + ['']
    lines += [centred('S E E D   S P R O U T S   presents'), '',
              centred('SEED SPROUT'), centred('a 64 KB PC intro'), '',
              centred(f'version {version}, released {date}'), '', rule, '']
    lines += ['  CREDITS', '',
              '    Coding ................................ Radix',
              '    Music ................................. Bloom',
              '    Lettering ............................. set in League Spartan', '', rule, '']
    lines += ['  THE SHOW', '',
              '    A fractal plasma dissolves onto the screen with the group\'s logo,',
              '    title flashes, a zoom-out, a sky plane streaming overhead with a',
              '    drifting sun and a tree line, a height-field landscape over a plasma',
              '    that changes shape every frame, the sky plane again the other way,',
              '    and a sine plasma with the credits: about two and a half minutes,',
              '    all timed to an FM tracker song for the OPL2 chip.', '',
              '    Any key ends the show. In the Linux and Windows programs F11 or',
              '    Alt+Enter toggles full screen and F12 saves the screen as a PNG.', '',
              rule, '']
    lines += ['  PLATFORMS', '']
    for key, path in programs:
        title, name, needs, run = PLATFORMS[key]
        lines.append(f'    {title}: {name}, {thousands(os.path.getsize(path))} bytes')
        lines += ['      needs  ' + needs[0]] + ['             ' + n for n in needs[1:]]
        lines += ['      run    ' + run[0]] + ['             ' + r for r in run[1:]]
        lines.append('')
    lines += [rule, '', '  IN THIS PACK', '']
    for key, path in programs:
        lines.append(f'    {PLATFORMS[key][1]:<20} the {PLATFORMS[key][0]} program')
    lines += [f'    {"seedsprout.nfo":<20} this text',
              f'    {"file_id.diz":<20} the short description',
              f'    {screenshot_name:<20} the title, 1600 x 1200 (4:3)',
              f'    {"README.md":<20} how the intro is made, built and tested', '',
              rule, '', centred('MIT licence: free to copy, share and change.'), '']
    for line in lines:
        if len(line) > NFO_WIDTH:
            sys.exit(f'make_pack.py: an .nfo line is {len(line)} columns: {line!r}')
    return '\r\n'.join(lines) + '\r\n'


def diz_text(version, date, programs):
    titles = ', '.join(PLATFORMS[key][0] for key, _ in programs)
    lines = [
        f'SEED SPROUT v{version} by Seed Sprouts',
        '64 KB PC intro, ' + date[:4],
        '',
        'Fractal plasma, a landscape at sunrise',
        'and an FM (OPL2) tracker song.',
        '',
        'Code: Radix    Music: Bloom',
        f'For {titles}.',
    ]
    for line in lines:
        if len(line) > DIZ_WIDTH:
            sys.exit(f'make_pack.py: a file_id.diz line is {len(line)} columns: {line!r}')
    if len(lines) > DIZ_LINES:
        sys.exit(f'make_pack.py: file_id.diz has {len(lines)} lines')
    return '\r\n'.join(lines) + '\r\n'


def entry(name, epoch, executable):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, 315532800))[:6])
    info.create_system = 3  # Unix: the permissions below are read by unzip
    info.external_attr = (0o100755 if executable else 0o100644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    parser = argparse.ArgumentParser(description='Puts the release pack together.')
    parser.add_argument('--out', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--date', required=True)
    parser.add_argument('--epoch', type=int, required=True)
    parser.add_argument('--linux', required=True)
    parser.add_argument('--dos')
    parser.add_argument('--windows')
    parser.add_argument('--screenshot', required=True)
    parser.add_argument('--readme', required=True)
    a = parser.parse_args()

    programs = [(key, path) for key, path in (('linux', a.linux), ('dos', a.dos), ('windows', a.windows)) if path]
    screenshot_name = 'seedsprout.png'
    nfo = nfo_text(a.version, a.date, programs, screenshot_name).encode('ascii')
    diz = diz_text(a.version, a.date, programs).encode('ascii')

    def read(path):
        with open(path, 'rb') as f:
            return f.read()

    files = [('seedsprout.nfo', nfo, False), ('file_id.diz', diz, False)]
    files += [(PLATFORMS[key][1], read(path), True) for key, path in programs]
    files += [(screenshot_name, read(a.screenshot), False), ('README.md', read(a.readme), False)]

    folder = os.path.dirname(a.out) or '.'
    os.makedirs(folder, exist_ok=True)
    partial = a.out + '.partial'
    with zipfile.ZipFile(partial, 'w') as pack:
        for name, data, executable in files:
            pack.writestr(entry(name, a.epoch, executable), data, compresslevel=9)
    os.replace(partial, a.out)
    for name, data in (('seedsprout.nfo', nfo), ('file_id.diz', diz)):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
