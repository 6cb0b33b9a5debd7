#!/usr/bin/env python3
"""Fails when a function of the engine (carving/) has a body of more than
LIMIT lines, counted by clang's own parse (clang-tidy's
readability-function-size), comments and blank lines included. Every source
file of carving/ is parsed: those the build compiles with the build's own
flags (BUILD_DIR/compile_commands.json), the other processor's kernels with
the standard flags, and the Windows sources for a mingw-w64 target with that
compiler's own headers. Functions in the engine's headers count too.

Usage: check_function_size.py BUILD_DIR [LIMIT]
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
MINGW = 'x86_64-w64-mingw32-g++-posix'
WINDOWS_DEFINES = ['-DUNICODE', '-D_UNICODE', '-DWIN32_LEAN_AND_MEAN', '-DNOMINMAX', '-D_WIN32_WINNT=0x0601']
WARNING = re.compile(r"^(\S+?):(\d+):\d+: warning: function '([^']+)' exceeds .*\[readability-function-size\]")
LENGTH = re.compile(r'^\S+?:\d+:\d+: note: (\d+) lines including')
ERROR = re.compile(r'^\S+: error: ')


def EngineSources():
    listed = subprocess.run(['git', '-C', ROOT, 'ls-files', '--cached', '--others', '--exclude-standard', 'carving'],
                            check=True, capture_output=True, text=True).stdout.split()
    return sorted(os.path.join(ROOT, p) for p in listed if p.endswith('.cpp') and os.path.exists(os.path.join(ROOT, p)))


def MingwIncludes():
    """The C++ header folders mingw-w64's compiler searches, as it lists them."""
    try:
        listing = subprocess.run([MINGW, '-x', 'c++', '-E', '-v', '-'], input='', capture_output=True, text=True,
                                 timeout=60).stderr
    except FileNotFoundError:
        sys.exit(f'check_function_size: {MINGW} is missing (scripts/setup.sh installs it); '
                 'the Windows sources cannot be parsed')
    folders = listing.split('#include <...> search starts here:', 1)[1].split('End of search list.', 1)[0]
    # Its C++ library alone: clang brings its own compiler headers, and
    # finds the system's (the sysroot) for the target itself.
    return [flag for folder in folders.split() if '/c++' in folder for flag in ('-isystem', folder)]


def Commands(buildDir):
    with open(os.path.join(buildDir, 'compile_commands.json'), encoding='utf-8') as database:
        compiled = {os.path.realpath(entry['file']) for entry in json.load(database)}
    standard = ['-std=c++20', '-I' + ROOT]
    commands = []
    windows = None
    for source in EngineSources():
        if os.path.realpath(source) in compiled:
            commands.append([source, '-p', buildDir])
        elif '/platform/win32/' in source:
            windows = windows if windows is not None else MingwIncludes()
            commands.append([source, '--', '--target=x86_64-w64-mingw32', *standard, *WINDOWS_DEFINES, *windows])
        else:
            commands.append([source, '--', *standard])
    return commands


def Check(limit, command):
    config = '{CheckOptions: [{key: readability-function-size.LineThreshold, value: %d}]}' % limit
    source, rest = command[0], command[1:]
    result = subprocess.run(['clang-tidy', '--quiet', '--checks=-*,readability-function-size', '--config=' + config,
                             '--header-filter=' + re.escape(os.path.join(ROOT, 'carving')) + '/', source, *rest],
                            capture_output=True, text=True, timeout=120)
    return source, result.stdout.splitlines() + result.stderr.splitlines()


def main(arguments):
    if not arguments:
        sys.exit(__doc__)
    buildDir = os.path.abspath(arguments[0])
    limit = int(arguments[1]) if len(arguments) > 1 else 60
    commands = Commands(buildDir)
    overs, errors = {}, []
    workers = max(1, min(4, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for source, lines in pool.map(lambda c: Check(limit, c), commands):
            for index, line in enumerate(lines):
                warning = WARNING.match(line)
                if warning:
                    following = next((LENGTH.match(l) for l in lines[index + 1:] if LENGTH.match(l)), None)
                    where = f'{os.path.relpath(warning.group(1), ROOT)}:{warning.group(2)}'
                    overs[where] = (warning.group(3), following.group(1) if following else '?')
                elif ERROR.match(line) and len([e for e in errors if e[0] == source]) < 3:
                    errors.append((source, line))
    for source, line in errors:
        print(f'{os.path.relpath(source, ROOT)}: not parsed: {line}', file=sys.stderr)
    for where, (name, length) in sorted(overs.items()):
        print(f'{where}: {name} has {length} lines, more than {limit}', file=sys.stderr)
    if errors or overs:
        print(f'check_function_size: {len(overs)} functions over {limit} lines, {len({e[0] for e in errors})} files not parsed',
              file=sys.stderr)
        return 1
    print(f'check_function_size: {len(commands)} files, no function over {limit} lines')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
