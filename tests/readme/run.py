#!/usr/bin/env python3
"""Runs the README's commands as a newcomer would, so that the guide cannot drift from
the programs.

    tests/readme/run.py [REPOSITORY]

Clones REPOSITORY (default: the one this script is in) into a scratch directory, with
HOME pointing into it too, and goes through README.md from the top. A code block is
acted on when the line before it is a marker comment:

    <!-- readme-test: quickstart -->        a shell block, run in the clone
    <!-- readme-test: file DIR/NAME -->     a block written into the file DIR/NAME
    <!-- readme-test: run DIR -->           a shell block, run in DIR ("example": the clone)
    <!-- readme-test: transcript DIR -->    a "$ command" block, run in DIR and its output
                                            compared with the block's, date stamps aside

Shell blocks run one after the other, each in the environment that the earlier ones
exported; a text block right after a "run" block is what the block's output must end
with, compared the same way.
Exits 1 at the first failure, with what was expected and what came.
"""
import os
import re
import subprocess
import sys
import tempfile

MARKER = re.compile(r'<!-- readme-test: (\w+)(?: (\S+))? -->\n```(\w*)\n(.*?)```\n'
                    r'(?:\n```text\n(.*?)```\n)?', re.S)
STAMP = re.compile(r'==== TARVIK MESSAGE ==== \d\d-\w\w\w-\d{2,3} \d\d:\d\d:\d\d')


def masked(text):
    return STAMP.sub('==== TARVIK MESSAGE ==== <date>', text).rstrip('\n')


def main():
    repository = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', '..')
    scratch = tempfile.mkdtemp(prefix='tarvik-readme-')
    clone = os.path.join(scratch, 'tarvik')
    subprocess.run(['git', 'clone', '-q', repository, clone], check=True)
    env = dict(os.environ, HOME=os.path.join(scratch, 'home'))
    os.makedirs(env['HOME'])
    # The guide's transcripts are of a plain environment: no setting, no locale.
    for name in list(env):
        if name.startswith('TARVIK_CFG_') or name.startswith('LC_') or name in ('LANG', 'LANGUAGE'):
            del env[name]
    readme = open(os.path.join(clone, 'README.md')).read()
    steps = []
    for m in MARKER.finditer(readme):
        kind, where, _, body, expected = m.groups()
        place = clone if where in (None, 'example') else os.path.join(scratch, where)
        if kind == 'file':
            path = os.path.join(scratch, where)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, 'w').write(body)
            continue
        os.makedirs(place, exist_ok=True)
        if kind == 'transcript':
            command, _, expected = body.partition('\n')
            body = command[2:] + ' || true\n' # a transcript may show a check that fails
        steps.append((place, body, expected if kind != 'quickstart' else None))
    for number, (place, body, expected) in enumerate(steps, 1):
        script = os.path.join(scratch, 'step%d.sh' % number)
        with open(script, 'w') as f:
            f.write('set -euo pipefail\ncd %s\n' % place + body)
        # Each step continues the environment that the earlier ones exported.
        run = subprocess.run(['bash', '-c', 'source %s/env.sh 2>/dev/null; source %s; '
                              'export -p > %s/env.sh' % (scratch, script, scratch)],
                             env=env, capture_output=True, text=True)
        print('--- step %d, in %s:\n%s' % (number, place, body.rstrip()), flush=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            print('README step %d failed with status %d' % (number, run.returncode))
            return 1
        if expected is not None and not masked(run.stdout).endswith(masked(expected)):
            print('README step %d printed:\n%s\n--- where the README shows:\n%s'
                  % (number, run.stdout, expected))
            return 1
    print('README: %d steps as written' % len(steps))
    return 0


if __name__ == '__main__':
    sys.exit(main())
