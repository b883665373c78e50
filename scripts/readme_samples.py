#!/usr/bin/python3
"""The README's sample outputs, made by running the commands shown above each.

A sample is a fenced block after the marker line

    <!-- output of the commands above -->      (standard output)
    <!-- errors of the commands above -->      (standard error)

and the commands are the nearest indented block above the marker, run as written
(lines ending in a backslash joined) by bash in an empty folder, with
`Ringtide` the given executable, `convert` ImageMagick's and `python3`
Debian's. The sample is what the last command prints.

    readme_samples.py RINGTIDE [README]            rewrites the samples
    readme_samples.py --check RINGTIDE [README]    fails, with a diff, when one differs
"""

import difflib
import os
import re
import subprocess
import sys
import tempfile

MARKERS = {
    '<!-- output of the commands above -->': 'stdout',
    '<!-- errors of the commands above -->': 'stderr',
}


def commands_before(lines, at):
    """The nearest indented block above line at, in its section, as commands."""
    end = at
    while end > 0 and not lines[end - 1].startswith('    ') and not lines[end - 1].startswith('#'):
        end -= 1
    start = end
    while start > 0 and lines[start - 1].startswith('    '):
        start -= 1
    if start == end:
        raise SystemExit(f'README line {at + 1}: a sample marker with no commands above it')
    commands, joined = [], ''
    for line in lines[start:end]:
        text = line[4:]
        if text.endswith('\\'):
            joined += text[:-1]
            continue
        commands.append(joined + text)
        joined = ''
    return commands


def run(commands, ringtide, stream):
    with tempfile.TemporaryDirectory(prefix='ringtide-readme-') as folder:
        bin_dir = os.path.join(folder, '.bin')
        os.mkdir(bin_dir)
        for name, target in (('Ringtide', os.path.realpath(ringtide)), ('convert', '/usr/bin/convert'),
                             ('python3', '/usr/bin/python3')):
            os.symlink(target, os.path.join(bin_dir, name))
        env = dict(os.environ, PATH=bin_dir + ':/usr/bin:/bin', LC_ALL='C.UTF-8')
        for command in commands[:-1]:
            done = subprocess.run(['bash', '-c', command], cwd=folder, env=env, capture_output=True, text=True)
            if done.returncode != 0:
                raise SystemExit(f'{command}: exit status {done.returncode}\n{done.stderr}')
        done = subprocess.run(['bash', '-c', commands[-1]], cwd=folder, env=env, capture_output=True, text=True)
        text = done.stdout if stream == 'stdout' else done.stderr
        if not text.strip():
            raise SystemExit(f'{commands[-1]}: printed nothing on {stream}: {done.stderr}')
        return text


def samples(readme, ringtide):
    """The README with every sample made afresh."""
    lines = readme.split('\n')
    out, i = [], 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        stream = MARKERS.get(line.strip())
        if stream is None:
            i += 1
            continue
        if i + 1 >= len(lines) or lines[i + 1] != '```':
            raise SystemExit(f'README line {i + 1}: no fenced block after the sample marker')
        close = lines.index('```', i + 2)
        text = run(commands_before(lines, i), ringtide, stream)
        out.append('```')
        out.extend(text.rstrip('\n').split('\n'))
        out.append('```')
        i = close + 1
    return '\n'.join(out)


def main(args):
    check = args[:1] == ['--check']
    if check:
        args = args[1:]
    if len(args) not in (1, 2):
        raise SystemExit(__doc__)
    ringtide = args[0]
    path = args[1] if len(args) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'README.md')
    with open(path, encoding='utf-8') as f:
        readme = f.read()
    made = samples(readme, ringtide)
    if made.count('```') != readme.count('```') or not re.search(r'<!-- (output|errors) of the commands above -->', readme):
        raise SystemExit('the README has no samples, or its blocks did not survive')
    if check:
        if made != readme:
            sys.stdout.writelines(difflib.unified_diff(readme.splitlines(True), made.splitlines(True), 'README.md', 'from the build'))
            print('\nThe README\'s samples differ from what the program prints: run scripts/readme_samples.py RINGTIDE')
            return 1
        print('The README\'s samples are what the program prints.')
        return 0
    if made != readme:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(made)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
