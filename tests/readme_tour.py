#!/usr/bin/python3
"""The README's first command and its tour, as a reader on a fresh clone
follows them.

A scratch folder stands for the fresh clone: a copy of the examples, and a
build/ whose programs are the build's own. The commands are the README's
lines "    $ COMMAND" of the section "## A short tour", in order, each run
by bash in the scratch folder; before them runs the first command of "## On
a fresh machine", its cmake steps left out (the build's programs stand in
for what they build). Each command must exit 0. The indented lines under a
command are what it prints, standard output and standard error together:
they must stand in its output line for line, where "..." stands for any
lines in between (or before, or after). The whole tour runs twice, as a
reader may follow it again on the files it left.

Usage: readme_tour.py SOURCE_DIR TARVEN TARVEN_KIT
Exit status 0 when every command ran as the README shows, 1 otherwise.
"""

import os
import shutil
import subprocess
import sys
import tempfile

FIRST_COMMAND = "    cmake -S . -B build "


def section(lines, title):
    """The lines of the section "## title", up to the next of its level."""
    start = lines.index("## " + title) + 1
    end = next((at for at in range(start, len(lines)) if lines[at].startswith("## ")), len(lines))
    return lines[start:end]


def tour_steps(lines):
    """(command, shown output lines) of each "    $ " line of the tour."""
    steps = []
    open_block = False
    for line in section(lines, "A short tour"):
        if line.startswith("    $ "):
            steps.append((line[len("    $ "):], []))
            open_block = True
        elif line.startswith("    ") and open_block:
            steps[-1][1].append(line[4:].rstrip())
        else:
            # A blank line or prose ends a command's output.
            open_block = False
    return steps


def shows(output, expected):
    """Whether the expected lines stand in output line for line, "..."
    standing for any lines, with no other line before, between or after."""
    got = output.split("\n")
    if got and got[-1] == "":
        got.pop()
    got = [line.rstrip() for line in got]

    def match(g, e):
        if e == len(expected):
            return g == len(got)
        if expected[e] == "...":
            return any(match(at, e + 1) for at in range(g, len(got) + 1))
        return g < len(got) and got[g] == expected[e] and match(g + 1, e + 1)

    return match(0, 0)


def run(command, folder):
    result = subprocess.run(["bash", "-c", command], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def main():
    source, tarven, kit = sys.argv[1:4]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    first = [line for line in section(lines, "On a fresh machine") if line.startswith(FIRST_COMMAND)]
    steps = tour_steps(lines)
    failures = []
    if len(first) != 1:
        failures.append("the README's first command was not found")
    if not any(command.startswith("build/kit/tarven-kit ") for command, _ in steps):
        failures.append("the README's tour runs no tarven-kit command")
    if failures:
        print("\n".join(failures))
        return 1

    # Only the first command's steps after its builds: the program's run.
    parts = first[0].strip().split(" && ")
    setup = " && ".join(part for part in parts if not part.startswith("cmake "))

    with tempfile.TemporaryDirectory(prefix="readme-tour-") as folder:
        shutil.copytree(os.path.join(source, "examples"), os.path.join(folder, "examples"))
        os.makedirs(os.path.join(folder, "build", "kit"))
        os.symlink(os.path.abspath(tarven), os.path.join(folder, "build", "tarven"))
        os.symlink(os.path.abspath(kit), os.path.join(folder, "build", "kit", "tarven-kit"))
        status, output = run(setup, folder)
        if status != 0 or 'File "build/futural.tpk" successfully generated' not in output:
            failures.append("the first command's run (%s) exited %d:\n%s" % (setup, status, output))
        for round in (1, 2):
            for command, expected in steps:
                if command.startswith("cmake "):
                    continue
                status, output = run(command, folder)
                if status != 0:
                    failures.append("round %d: '%s' exited %d:\n%s" % (round, command, status, output))
                elif not shows(output, expected):
                    failures.append("round %d: '%s' printed\n%s\nwhere the README shows\n%s" %
                                    (round, command, output, "\n".join(expected)))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
