#!/usr/bin/python3
"""Every state a crash may leave, for every writer of both programs.

Each writer runs once under strace in a scratch folder. From its calls on
that folder the states a crash (a power loss) may leave on a POSIX file
system are built: after each prefix of the calls, a write not yet made
durable by an fsync of its file (or a syncfs) lost, or cut at a block; a
name made (create, link, rename, removal) not yet made durable by an fsync
of its folder undone, alone or with every later such name. Each state is
materialised in a scratch folder and checked: OUT is exactly its old
content or its new one, the inputs are as they were, and beside them
stands at most one hidden ".tarven-" entry, what a kill -9 may leave.

Usage: crash_states.py TARVEN TARVEN_KIT FILE_WRITER SOURCE_DIR [MAX_STATES]
(FILE_WRITER: tests/api/file_writer.c, libtarven's calls that write files)
Each single-file writer runs a second time as on a file system without
unnamed files (strace makes its first O_TMPFILE open fail). Two unsafe
writers (the shell's) are checked too, and must show violations.
Exit status 0 without violations, 1 with, 77 where strace is missing.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

BLOCK = 4096
CALLS = ("openat,open,creat,write,pwrite64,writev,pwritev,lseek,ftruncate,fsync,fdatasync,"
         "syncfs,sync,close,rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat,"
         "rmdir,dup,dup2,dup3,fcntl")

O_CREAT = 0o100
O_TRUNC = 0o1000
O_APPEND = 0o2000
O_DIRECTORY = 0o200000


def unhex(text):
    """The bytes of strace's -xx form: \\xHH for every byte."""
    return bytes.fromhex(text.replace("\\x", ""))


def split_arguments(text):
    """The top-level arguments of a call, as strace prints them."""
    parts, depth, start, quoted = [], 0, 0, False
    for i, c in enumerate(text):
        if c == '"':
            quoted = not quoted
        elif quoted:
            continue
        elif c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    parts.append(text[start:].strip())
    return parts


def string_of(argument):
    m = re.match(r'^"((?:\\x[0-9a-f]{2})*)"', argument)
    return unhex(m.group(1)).decode("utf-8", "surrogateescape") if m else None


def descriptor_of(argument):
    """(number or 'AT_FDCWD', path) of an fd argument such as 4<\\x2f...>."""
    m = re.match(r"^(-?\d+|AT_FDCWD)<((?:\\x[0-9a-f]{2})*)>", argument)
    if not m:
        return None, None
    return m.group(1), unhex(m.group(2)).decode("utf-8", "surrogateescape")


def flags_of(argument):
    value = 0
    names = {"O_CREAT": O_CREAT, "O_TRUNC": O_TRUNC, "O_APPEND": O_APPEND,
             "O_DIRECTORY": O_DIRECTORY, "O_TMPFILE": 0o20000000 | O_DIRECTORY}
    for name in argument.split("|"):
        value |= names.get(name.strip(), 0)
    return value


def record(argv, folder, stdin, inject=None):
    """The calls of one run as (name, arguments, result, thread) in order; `inject`
    an strace fault to inject."""
    trace = os.path.join(tempfile.mkdtemp(), "trace")
    faults = ["-e", "inject=" + inject] if inject else []
    subprocess.run(["strace", "-f", "-qq", "-y", "-xx", "-s", "10000000", "-o", trace,
                    "-e", "trace=" + CALLS] + faults + argv, cwd=folder, input=stdin,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    pending, calls = {}, []
    with open(trace, encoding="ascii", errors="replace") as lines:
        for line in lines:
            pid, _, rest = line.rstrip("\n").partition(" ")
            rest = rest.strip()
            if rest.endswith("<unfinished ...>"):
                pending[pid] = rest[: -len("<unfinished ...>")]
                continue
            m = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
            if m:
                rest = pending.pop(pid, "") + m.group(1)
            m = re.match(r"^(\w+)\((.*)\)\s+=\s+(.*)$", rest)
            if m:
                calls.append((m.group(1), split_arguments(m.group(2)), m.group(3), pid))
    shutil.rmtree(os.path.dirname(trace))
    return calls


class Run:
    """The operations of one run on its folder, in order."""

    def __init__(self, folder, calls):
        self.folder = os.path.realpath(folder)
        self.ops = []
        self.nodes = 0
        self.fds = {}  # descriptor -> [node, position, append]
        self.names = {}  # relative name -> node, as the run goes
        self.kinds = {}  # node -> "file" or "dir"
        for entry in self.walk(self.folder):
            self.names[entry] = self.new_node("dir" if os.path.isdir(
                os.path.join(self.folder, entry)) else "file")
        self.initial = dict(self.names)
        for name, arguments, result in calls:
            self.take(name, arguments, result)

    def walk(self, root):
        for top, folders, files in os.walk(root):
            for entry in folders + files:
                yield os.path.relpath(os.path.join(top, entry), root)

    def new_node(self, kind):
        self.nodes += 1
        self.kinds[self.nodes] = kind
        return self.nodes

    def relative(self, at, path):
        """The name relative to the folder, or None outside it."""
        _, base = descriptor_of(at) if at else (None, self.folder)
        full = os.path.normpath(os.path.join(base or "", path))
        if full == self.folder:
            return "."
        if full.startswith(self.folder + "/"):
            return full[len(self.folder) + 1:]
        return None

    def op(self, *op):
        self.ops.append(op)

    def take(self, name, a, result, thread=None):
        ok = not result.startswith("-1")
        fd_of = lambda argument: descriptor_of(argument)[0]
        if not ok:
            return
        returned = re.match(r"^(\d+)", result)
        if name in ("openat", "open", "creat"):
            at, path, flags = (a[0], string_of(a[1]), a[2]) if name == "openat" else (
                None, string_of(a[0]), a[1] if name == "open" else "O_CREAT|O_TRUNC")
            rel = self.relative(at, path) if path is not None else None
            if rel is None or not returned:
                return
            value = flags_of(flags)
            if "O_TMPFILE" in flags:
                node = self.new_node("file")
            elif rel in self.names:
                node = self.names[rel]
                if value & O_TRUNC and self.kinds[node] == "file":
                    self.op("trunc", node, 0)
            elif value & O_CREAT:
                node = self.new_node("file")
                self.names[rel] = node
                self.op("create", rel, node)
            elif rel == ".":
                node = "."
            else:
                return
            self.fds[returned.group(1)] = [node, 0, bool(value & O_APPEND)]
        elif name in ("mkdir", "mkdirat"):
            at, path = (a[0], string_of(a[1])) if name == "mkdirat" else (None, string_of(a[0]))
            rel = self.relative(at, path)
            if rel is not None:
                node = self.new_node("dir")
                self.names[rel] = node
                self.op("create", rel, node)
        elif name in ("dup", "dup2", "dup3") or (name == "fcntl" and "F_DUPFD" in a[1]):
            if fd_of(a[0]) in self.fds and returned:
                self.fds[returned.group(1)] = self.fds[fd_of(a[0])]
        elif name == "close":
            self.fds.pop(fd_of(a[0]), None)
        elif name in ("write", "writev", "pwrite64", "pwritev"):
            open_file = self.fds.get(fd_of(a[0]))
            if open_file is None or not returned:
                return
            if name in ("write", "pwrite64"):
                data = unhex(re.match(r'^"((?:\\x[0-9a-f]{2})*)"', a[1]).group(1))
            else:
                data = b"".join(unhex(s) for s in re.findall(
                    r'iov_base="((?:\\x[0-9a-f]{2})*)"', a[1]))
            data = data[: int(returned.group(1))]
            if name.startswith("pwrite"):
                offset = int(a[-1])
            else:
                offset = open_file[1]
                open_file[1] += len(data)
            self.op("write", open_file[0], offset, data)
        elif name == "lseek":
            open_file = self.fds.get(fd_of(a[0]))
            if open_file is not None and returned:
                open_file[1] = int(returned.group(1))
        elif name == "ftruncate":
            open_file = self.fds.get(fd_of(a[0]))
            if open_file is not None:
                self.op("trunc", open_file[0], int(a[1]))
        elif name in ("fsync", "fdatasync"):
            open_file = self.fds.get(fd_of(a[0]))
            if open_file is not None:
                self.op("fsync", open_file[0])
        elif name in ("syncfs", "sync"):
            self.op("syncfs")
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                src, dst = self.relative(None, string_of(a[0])), self.relative(None, string_of(a[1]))
            else:
                src, dst = self.relative(a[0], string_of(a[1])), self.relative(a[2], string_of(a[3]))
            if src is None or dst is None:
                return
            exchange = name == "renameat2" and "RENAME_EXCHANGE" in a[4]
            self.op("exchange" if exchange else "rename", src, dst)
            self.names = apply_name(self.names, self.ops[-1])
        elif name in ("link", "linkat"):
            if name == "link":
                src, dst = string_of(a[0]), self.relative(None, string_of(a[1]))
                at = None
            else:
                src, dst, at = string_of(a[1]), self.relative(a[2], string_of(a[3])), a[0]
            if dst is None:
                return
            m = re.match(r"^/proc/self/fd/(\d+)$", src or "")
            if m:
                node = self.fds.get(m.group(1), [None])[0]
            else:
                node = self.names.get(self.relative(at, src))
            if node is not None:
                self.op("link", dst, node)
                self.names = apply_name(self.names, self.ops[-1])
        elif name in ("unlink", "unlinkat", "rmdir"):
            at, path = (a[0], string_of(a[1])) if name == "unlinkat" else (None, string_of(a[0]))
            rel = self.relative(at, path)
            if rel is not None:
                self.op("remove", rel)
                self.names = apply_name(self.names, self.ops[-1])


def parent(name):
    return os.path.dirname(name) or "."


def apply_name(names, op):
    """The names after one name operation; an operation whose names are
    missing (an earlier one undone) changes nothing."""
    kind = op[0]
    names = dict(names)
    if kind == "create" or kind == "link":
        if op[1] not in names and (parent(op[1]) == "." or parent(op[1]) in names):
            names[op[1]] = op[2]
    elif kind == "remove":
        names.pop(op[1], None)
    elif kind in ("rename", "exchange"):
        src, dst = op[1], op[2]
        if src not in names or (kind == "exchange" and dst not in names):
            return names
        moved = {k: v for k, v in names.items() if k == src or k.startswith(src + "/")}
        other = {k: v for k, v in names.items() if k == dst or k.startswith(dst + "/")}
        for k in list(moved) + list(other):
            names.pop(k, None)
        for k, v in moved.items():
            names[dst + k[len(src):]] = v
        if kind == "exchange":
            for k, v in other.items():
                names[src + k[len(dst):]] = v
    return names


def folders_of(op):
    if op[0] in ("rename", "exchange"):
        return {parent(op[1]), parent(op[2])}
    return {parent(op[1])}


def durability(run, prefix):
    """Which of the first `prefix` operations are durable at the crash."""
    durable = [False] * prefix
    synced_nodes, synced_folders, everything = set(), set(), False
    # Walk backwards: a sync covers what came before it.
    node_names = {}
    for i in range(prefix - 1, -1, -1):
        op = run.ops[i]
        if op[0] == "syncfs":
            everything = True
        elif op[0] == "fsync":
            synced_nodes.add(op[1])
        durable[i] = everything
        if op[0] in ("write", "trunc") and op[1] in synced_nodes:
            durable[i] = True
        if op[0] in ("create", "link", "remove", "rename", "exchange"):
            folder_nodes = {run_folder_node(run, i, f) for f in folders_of(op)}
            if folder_nodes <= synced_nodes:
                durable[i] = True
    return durable


def run_folder_node(run, index, folder):
    """The node of a folder as it was named at operation `index`."""
    if folder == ".":
        return "."
    names = names_at(run, index)
    return names.get(folder)


_names_cache = {}


def names_at(run, index):
    key = (id(run), index)
    if key not in _names_cache:
        names = dict(run.initial)
        for op in run.ops[:index]:
            if op[0] in ("create", "link", "remove", "rename", "exchange"):
                names = apply_name(names, op)
        _names_cache[key] = names
    return _names_cache[key]


def materialise(run, prefix, kept, cut, root):
    """Writes the state in which the operations of `kept` (indices) happened,
    write `cut` (index, bytes) only in part, into `root`."""
    names = dict(run.initial)
    contents = {node: bytearray(run.contents[node]) for node in run.contents}
    for i in range(prefix):
        op = run.ops[i]
        if i not in kept:
            continue
        if op[0] == "write":
            data = op[3] if cut is None or cut[0] != i else op[3][: cut[1]]
            content = contents.setdefault(op[1], bytearray())
            end = op[2] + len(data)
            if len(content) < end:
                content.extend(b"\0" * (end - len(content)))
            content[op[2]:end] = data
        elif op[0] == "trunc":
            content = contents.setdefault(op[1], bytearray())
            del content[op[2]:]
            content.extend(b"\0" * (op[2] - len(content)))
        elif op[0] in ("create", "link", "remove", "rename", "exchange"):
            names = apply_name(names, op)
    for name in sorted(names):
        path = os.path.join(root, name)
        if run.kinds[names[name]] == "dir":
            os.makedirs(path, exist_ok=True)
    for name in sorted(names):
        path = os.path.join(root, name)
        if run.kinds[names[name]] == "file" and os.path.isdir(os.path.dirname(path)):
            with open(path, "wb") as out:
                out.write(bytes(contents.get(names[name], b"")))


def tree(path):
    """A file's bytes, a folder's names and bytes, or None where nothing is."""
    if os.path.isfile(path):
        with open(path, "rb") as f:
            return f.read()
    if os.path.isdir(path):
        found = {}
        for top, folders, files in os.walk(path):
            for entry in folders:
                found[os.path.relpath(os.path.join(top, entry), path)] = None
            for entry in files:
                with open(os.path.join(top, entry), "rb") as f:
                    found[os.path.relpath(os.path.join(top, entry), path)] = f.read()
        return found
    return None


def states(run, limit, rng):
    """(prefix, kept, cut, what) of the states to check, at most `limit`."""
    must, rest = [], []
    for prefix in range(len(run.ops) + 1):
        durable = durability(run, prefix)
        everything = set(range(prefix))
        must.append((prefix, everything, None, "all done"))
        data = [i for i in range(prefix) if run.ops[i][0] in ("write", "trunc") and not durable[i]]
        names = [i for i in range(prefix) if run.ops[i][0] in (
            "create", "link", "remove", "rename", "exchange") and not durable[i]]
        if data:
            rest.append((prefix, everything - set(data), None, "unsynced writes lost"))
            for i in data:
                if run.ops[i][0] == "write":
                    for at in range(0, len(run.ops[i][3]), BLOCK):
                        rest.append((prefix, everything, (i, at), "write %d cut at %d" % (i, at)))
        for k, i in enumerate(names):
            later = set(names[k:])
            rest.append((prefix, everything - later, None, "names from op %d on undone" % i))
            rest.append((prefix, everything - later - set(data), None,
                         "names from op %d on undone, unsynced writes lost" % i))
            rest.append((prefix, everything - {i}, None, "name op %d undone" % i))
    if len(must) + len(rest) > limit:
        rest = rng.sample(rest, max(0, limit - len(must)))
        must = must if len(must) <= limit else rng.sample(must, limit)
    return must + rest


def without_unnamed_files(argv, work, stdin):
    """The strace fault that makes the run's first unnamed file fail as on a
    file system without them, or None where it makes none."""
    probe = tempfile.mkdtemp(prefix="crash-states-probe-")
    shutil.rmtree(probe)
    shutil.copytree(work, probe, symlinks=True)
    try:
        opens = [(arguments, thread) for name, arguments, _, thread in
                 record(argv, probe, stdin) if name == "openat"]
    finally:
        shutil.rmtree(probe)
    # strace counts the calls of each thread on its own.
    for arguments, thread in opens:
        if len(arguments) > 2 and "O_TMPFILE" in arguments[2]:
            number = [t for _, t in opens[: opens.index((arguments, thread)) + 1]].count(thread)
            return "openat:error=EOPNOTSUPP:when=%d" % number
    return None


def check_writer(writer, tools, limit, named=False):
    name, prepare, argv, out, stdin = writer
    work = tempfile.mkdtemp(prefix="crash-states-")
    try:
        prepare(work, tools)
        inject = without_unnamed_files(argv(tools), work, stdin) if named else None
        if named and inject is None:
            return 0, 0, []
        before = {entry: tree(os.path.join(work, entry)) for entry in os.listdir(work)}
        old = before.get(out)
        # The folder as it was, then the run's operations on it.
        run = Run(work, [])
        run.contents = {}
        for entry, node in run.initial.items():
            if run.kinds[node] == "file":
                with open(os.path.join(work, entry), "rb") as f:
                    run.contents[node] = f.read()
        for call in record(argv(tools), work, stdin, inject):
            run.take(*call)
        if named and not any(op[0] == "create" and op[1].startswith(".tarven-")
                             for op in run.ops):
            return 0, 1, ["%s: no new file of its own name without unnamed files" % name]
        new = tree(os.path.join(work, out))
        if new is None or new == old:
            return 0, 1, ["%s: the run wrote nothing new under %s" % (name, out)]
        chosen = states(run, limit, random.Random(name))
        violations = []
        for prefix, kept, cut, what in chosen:
            root = tempfile.mkdtemp(prefix="crash-state-")
            try:
                materialise(run, prefix, kept, cut, root)
                problem = judge(root, out, old, new, before)
                if problem:
                    violations.append("%s: after %d of %d operations, %s: %s" % (
                        name, prefix, len(run.ops), what, problem))
            finally:
                shutil.rmtree(root)
        return len(chosen), len(violations), violations
    finally:
        shutil.rmtree(work)


def judge(root, out, old, new, before):
    now = tree(os.path.join(root, out))
    if now != old and now != new:
        return "%s is neither the old content nor the new one" % out
    extra = []
    for entry in os.listdir(root):
        if entry == out:
            continue
        if entry in before:
            if tree(os.path.join(root, entry)) != before[entry]:
                return "%s changed" % entry
        else:
            extra.append(entry)
    for entry in before:
        if entry != out and not os.path.lexists(os.path.join(root, entry)):
            return "%s is gone" % entry
    if len(extra) > 1 or any(not e.startswith(".tarven-") for e in extra):
        return "left beside it: " + " ".join(sorted(extra))
    return None


def copy_example(name, target):
    def prepare(work, tools):
        shutil.copy(os.path.join(tools["source"], "examples", name), os.path.join(work, target))
    return prepare


def kit(*arguments):
    return lambda tools: [tools["kit"]] + list(arguments)


def steps(*preparations):
    def prepare(work, tools):
        for p in preparations:
            if callable(p):
                p(work, tools)
            else:
                subprocess.run([tools["kit"]] + list(p), cwd=work, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prepare


def old_file(name):
    def prepare(work, tools):
        with open(os.path.join(work, name), "wb") as f:
            f.write(b"old content of the output\n")
    return prepare


FONT = copy_example("shapes-linear.tfn", "in.tfn")
CUBIC = copy_example("shapes-cubic.tfn", "b.tfn")

WRITERS = [
    ("tarven over an old file", steps(FONT, old_file("out.tpk")),
     lambda tools: [tools["tarven"], "in.tfn", "out.tpk"], "out.tpk", b"y"),
    ("tarven to a new name", steps(FONT), lambda tools: [tools["tarven"], "in.tfn", "out.tpk"],
     "out.tpk", b""),
    ("library pack to file", steps(FONT, old_file("out.tpk")),
     lambda tools: [tools["library"], "pack", "in.tfn", "out.tpk"], "out.tpk", b""),
    ("library unpack to file", steps(FONT, ["pack", "in.tfn"], old_file("out.tfn")),
     lambda tools: [tools["library"], "unpack", "in.tpk", "out.tfn"], "out.tfn", b""),
    ("kit pack", steps(FONT, old_file("in.tpk")), kit("pack", "--force", "in.tfn"), "in.tpk",
     b""),
    ("kit unpack", steps(FONT, ["pack", "in.tfn"], old_file("out.tfn")),
     kit("unpack", "--force", "in.tpk", "out.tfn"), "out.tfn", b""),
    ("kit import", steps(FONT, ["export", "in.tfn", "in.otf"], old_file("out.tfn")),
     kit("import", "in.otf", "out.tfn", "--force"), "out.tfn", b""),
    ("kit dump", steps(FONT, old_file("out.txt")), kit("dump", "in.tfn", "-o", "out.txt",
                                                        "--force"), "out.txt", b""),
    ("kit compile", steps(FONT, ["dump", "in.tfn", "-o", "in.txt"], old_file("out.tfn")),
     kit("compile", "in.txt", "out.tfn", "--force"), "out.tfn", b""),
    ("kit subset", steps(FONT, old_file("out.tfn")),
     kit("subset", "in.tfn", "out.tfn", "--codes", "65-70", "--force"), "out.tfn", b""),
    ("kit merge", steps(FONT, copy_example("shapes-linear.tfn", "b.tfn"), old_file("out.tfn")),
     kit("merge", "in.tfn", "b.tfn", "out.tfn", "--force"), "out.tfn", b""),
    ("kit render", steps(FONT, old_file("out.svg")), kit("render", "in.tfn", "out.svg",
                                                          "--force"), "out.svg", b""),
    ("kit export svg", steps(FONT, old_file("out.svg")),
     kit("export", "in.tfn", "out.svg", "--force"), "out.svg", b""),
    ("kit export otf", steps(FONT, old_file("out.otf")),
     kit("export", "in.tfn", "out.otf", "--force"), "out.otf", b""),
    ("kit export ttf", steps(FONT, old_file("out.ttf")),
     kit("export", "in.tfn", "out.ttf", "--force"), "out.ttf", b""),
    ("kit export ufo over an old UFO",
     steps(FONT, CUBIC, ["export", "b.tfn", "out.ufo"]),
     kit("export", "in.tfn", "out.ufo", "--force"), "out.ufo", b""),
    ("kit export ufo to a new name", steps(FONT), kit("export", "in.tfn", "out.ufo"), "out.ufo",
     b""),
]

# Writers that are not safe, which the check must find faults in: else it
# cannot see one.
UNSAFE = [
    ("in place", steps(FONT, old_file("out.tfn")),
     lambda tools: ["sh", "-c", "cat in.tfn > out.tfn"], "out.tfn", b""),
    ("renamed before its bytes are durable", steps(FONT, old_file("out.tfn")),
     lambda tools: ["sh", "-c", "cat in.tfn > .tarven-new && mv .tarven-new out.tfn"], "out.tfn",
     b""),
]


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    if shutil.which("strace") is None:
        print("strace is missing: nothing checked")
        return 77
    tools = {"tarven": os.path.abspath(sys.argv[1]), "kit": os.path.abspath(sys.argv[2]),
             "library": os.path.abspath(sys.argv[3]), "source": os.path.abspath(sys.argv[4])}
    limit = int(sys.argv[5]) if len(sys.argv) > 5 else 300
    total_states, total_violations = 0, 0
    for writer in WRITERS:
        for named in (False, True):
            checked, violated, lines = check_writer(writer, tools, limit, named)
            if named and checked == 0 and violated == 0:
                continue  # no unnamed file to do without
            total_states += checked
            total_violations += violated
            print("%-34s %-22s %4d states, %d violations" % (
                writer[0], "without unnamed files" if named else "", checked, violated))
            for line in lines[:5]:
                print("  " + line)
    print("%d states checked, %d violations" % (total_states, total_violations))
    blind = False
    for writer in UNSAFE:
        checked, violated, _ = check_writer(writer, tools, limit)
        print("unsafe: %-26s %4d states, %d violations" % (writer[0], checked, violated))
        blind = blind or violated == 0
    if blind:
        print("an unsafe writer showed no violation: the check cannot see a fault")
    return 1 if total_violations or blind else 0


if __name__ == "__main__":
    sys.exit(main())
