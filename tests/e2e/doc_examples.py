#!/usr/bin/python3
"""Runs every example of README.md, the man pages and the cron.d example.

    doc_examples.py SOURCE_DIR (--build BUILD_DIR | --prefix PREFIX)

With --build, the build tree is first installed into a scratch prefix
(cmake --install); with --prefix, the programs already there are used (an
extraction of the Debian package, say: its usr/). Each document gets a copy
of the sample BBS, as it is after a night's run of hkranker, with a list of
names to leave out that names one of its users and a history that holds a
sample of the middle of last month (at the default place, the cron.d
example's /var/lib/hkranker/history.sqlite and the README's
demo/history.sqlite), as a BBS that records nightly has; and runs its
examples in the order they appear, each as written, with these paths
replaced by scratch ones:

    /usr/local/bin, /usr/bin/hk*   the prefix's bin/
    /srv/bbs                       the copy of the sample BBS
    /usr/share/doc/hkranker        the prefix's share/doc/hkranker/
    /var/log, /var/www/bbs, /var/lib/hkranker, /tmp   scratch directories

and `logger` replaced by a stand-in that records its message: an example
that reports a failure to syslog fails here.

The examples are found by their form:
  - crontab: README's ```cron blocks, a man page's .nf block with a line of
    five time fields, the cron.d example (whose sixth field is the account).
    Each command line runs as cron runs it: /bin/sh -c, an environment of
    only PATH=/usr/bin:/bin, SHELL, HOME, LOGNAME and the crontab's variable
    lines, values as written (and XDG_STATE_HOME naming the account's
    default state directory, as below).
  - event script: a block whose first line is #!/bin/sh, run with /bin/sh
    in that same bare environment (a BBS event or cron calls it).
  - shell: any other README ```sh block, man page .nf block or indented
    block of doc/README that runs one
    of the programs: typed in a shell where the programs are installed, so
    PATH is the prefix's bin/, /usr/bin and /bin, and nothing else is set.
README blocks that name none of the programs (make, cmake, dpkg, fuzzing)
are build commands, not examples of the programs, and are not run.

Any status but 0, any logger call, and any output of a crontab line (cron
would mail it every night) fails the example. Exits 1 if any
example fails or fewer examples are found than the documents hold.
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A program run, not a unit (systemctl's lines are not run here).
PROGRAMS = re.compile(r"\bhk(ranker|view|stats)\b(?!\.(service|timer))")
CRON_TIME = re.compile(r"^\s*([0-9*][0-9*,/-]*\s+){5}")
CRON_VARIABLE = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*)$")

# Fewer than these in a document means the extraction broke, not that the
# document lost its examples: (crontab lines, event scripts, shell blocks).
EXPECTED = {
    "README.md": (5, 3, 2),
    "man/hkranker.1": (1, 1, 1),
    "man/hkview.1": (1, 2, 1),
    "man/hkstats.1": (2, 0, 2),
    "doc/README": (3, 0, 3),
    "examples/hkranker.cron.d": (2, 0, 0),
}


def unescape_roff(line):
    """The text of a no-fill roff line, for the escapes the man pages use."""
    out = []
    i = 0
    while i < len(line):
        c = line[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        rest = line[i + 1 :]
        for escape, text in (("e", "\\"), ("\\", "\\"), ("-", "-"), ("(aq", "'"), ("(dq", '"'), ("&", "")):
            if rest.startswith(escape):
                out.append(text)
                i += 1 + len(escape)
                break
        else:
            raise ValueError("unknown roff escape in an example: " + line)
    return "".join(out)


def markdown_blocks(text):
    """(language, lines) of every fenced block."""
    blocks = []
    language = None
    lines = []
    for line in text.splitlines():
        if language is None:
            m = re.match(r"^```(\w*)\s*$", line)
            if m:
                language = m.group(1)
                lines = []
        elif line.startswith("```"):
            blocks.append((language, lines))
            language = None
        else:
            lines.append(line)
    return blocks


def man_blocks(text):
    """The .nf ... .fi blocks of the EXAMPLES section."""
    blocks = []
    section = None
    lines = None
    for line in text.splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            continue
        if section != "EXAMPLES":
            continue
        if line.startswith(".nf"):
            lines = []
        elif line.startswith(".fi"):
            blocks.append(lines)
            lines = None
        elif lines is not None:
            if line.startswith("."):
                raise ValueError("a request inside an example: " + line)
            lines.append(unescape_roff(line))
    return blocks


def indented_blocks(text):
    """The blocks of lines indented by four spaces (a plain text README)."""
    blocks = []
    lines = []
    for line in text.splitlines() + [""]:
        if line.startswith("    "):
            lines.append(line[4:])
        elif lines:
            blocks.append(lines)
            lines = []
    return blocks


def examples_of(name, text):
    """(kind, lines) of the examples of a document, kind one of 'cron',
    'crond', 'script', 'shell'."""
    if name.endswith("cron.d"):
        return [("crond", text.splitlines())]
    if name.endswith(".md"):
        found = []
        for language, lines in markdown_blocks(text):
            if language == "cron":
                found.append(("cron", lines))
            elif language == "sh" and PROGRAMS.search("\n".join(lines)):
                found.append(("script" if lines and lines[0].startswith("#!") else "shell", lines))
        return found
    found = []
    for lines in man_blocks(text) if name.endswith(".1") else indented_blocks(text):
        if any(CRON_TIME.match(line) for line in lines):
            found.append(("cron", lines))
        elif lines and lines[0].startswith("#!"):
            found.append(("script", lines))
        elif PROGRAMS.search("\n".join(lines)):
            found.append(("shell", lines))
    return found


class Scene:
    """The scratch places one document's examples run in."""

    def __init__(self, root, source, prefix):
        self.root = root
        self.prefix = prefix
        self.bbs = os.path.join(root, "srv", "bbs")
        shutil.copytree(os.path.join(source, "sample", "bbs"), self.bbs)
        with open(os.path.join(self.bbs, "optout.txt"), "w") as f:
            f.write("Tobias Fenwick\n")  # user 2 of the sample BBS
        self.home = os.path.join(root, "home")
        self.cwd = os.path.join(root, "cwd")
        for d in ("tmp", "var/log", "var/www/bbs", "var/lib/hkranker", "home", "cwd", "shim"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        # The shell examples of README run beside a build tree and its demo/.
        os.symlink(os.path.join(prefix, "bin"), os.path.join(self.cwd, "build"))
        os.symlink(self.bbs, os.path.join(self.cwd, "demo"))
        self.logged = os.path.join(root, "logger.txt")
        shim = os.path.join(root, "shim", "logger")
        with open(shim, "w") as f:
            f.write('#!/bin/sh\necho "logger $*" >>%s\n' % self.logged)
        os.chmod(shim, 0o755)
        self.shim = shim
        # The BBS as it is after a night: its bulletins are there to be shown.
        subprocess.run([os.path.join(prefix, "bin", "hkranker")], check=True, capture_output=True,
                       env={"HK": "C:\\HK", "HK_DRIVE_C": self.bbs})
        # Last month's boards need a sample of last month.
        today = datetime.date.today()
        last_month = (today.replace(day=1) - datetime.timedelta(days=1)).replace(day=15)
        for database in (os.path.join(self.home, ".local", "state", "hkranker", "history.sqlite"),
                         os.path.join(root, "var", "lib", "hkranker", "history.sqlite"),
                         os.path.join(self.bbs, "history.sqlite")):
            os.makedirs(os.path.dirname(database), exist_ok=True)
            subprocess.run([os.path.join(prefix, "bin", "hkstats"), "--db", database, "record", "--at",
                            last_month.isoformat()], check=True, capture_output=True,
                           env={"HK": "C:\\HK", "HK_DRIVE_C": self.bbs})

    def substitute(self, text):
        """The text with the documents' paths replaced, in one pass (the
        scratch paths may themselves be under /tmp)."""
        bin_dir = os.path.join(self.prefix, "bin")
        places = {
            "/usr/local/bin": bin_dir,
            "/usr/share/doc/hkranker": os.path.join(self.prefix, "share", "doc", "hkranker"),
            "/srv/bbs": self.bbs,
            "/tmp/": self.root + "/tmp/",
        }
        for place in ("/var/log", "/var/www/bbs", "/var/lib/hkranker"):
            places[place] = self.root + place

        def replace(m):
            if m.group("program"):
                return os.path.join(bin_dir, m.group("program"))
            if m.group("logger"):
                return self.shim
            return places[m.group(0)]

        pattern = (r"/usr/bin/(?P<program>hkranker|hkview|hkstats)\b"
                   r"|(?<![\w/])(?P<logger>(/usr/bin/)?logger)\b"
                   r"|" + "|".join(re.escape(p) for p in sorted(places, key=len, reverse=True)))
        return re.sub(pattern, replace, text)

    # The examples run as the BBS's account, whose history is then its own
    # state directory's (hkstats(1)); this harness may run as root, to whom
    # hkstats gives the host's system history, so the account's default is
    # named for it.
    def account_state(self):
        return {"XDG_STATE_HOME": os.path.join(self.home, ".local", "state")}

    def cron_environment(self):
        return {"PATH": "/usr/bin:/bin", "SHELL": "/bin/sh", "HOME": self.home, "LOGNAME": "bbs",
                **self.account_state()}

    def shell_environment(self):
        return {"PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin", "HOME": self.home,
                **self.account_state()}

    def run(self, script, environment):
        done = subprocess.run(["/bin/sh", "-c", script], env=environment, cwd=self.cwd,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return (done.returncode, done.stdout.decode("utf-8", "replace"),
                done.stderr.decode("utf-8", "replace"))

    def logger_calls(self):
        if not os.path.exists(self.logged):
            return ""
        with open(self.logged) as f:
            calls = f.read()
        os.remove(self.logged)
        return calls


def run_document(scene, name, examples):
    """Runs the examples; returns (failures, counts by kind)."""
    failures = []
    counts = {"cron": 0, "script": 0, "shell": 0}

    def check(what, status, stdout, stderr, quiet):
        calls = scene.logger_calls()
        if status != 0 or calls or (quiet and (stdout or stderr)):
            failures.append("%s: %s\n    status %d%s%s%s" % (
                name, what, status, "\n    logger: " + calls.strip() if calls else "",
                "\n    standard output: " + stdout.strip() if quiet and stdout else "",
                "\n    standard error: " + stderr.strip() if stderr else ""))

    for kind, lines in examples:
        if kind in ("cron", "crond"):
            environment = scene.cron_environment()
            for line in lines:
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                variable = CRON_VARIABLE.match(line)
                if variable and not CRON_TIME.match(line):
                    value = variable.group(2).strip()
                    if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
                        value = value[1:-1]
                    environment[variable.group(1)] = scene.substitute(value)
                    continue
                fields = line.split(None, 6 if kind == "crond" else 5)
                if len(fields) < (7 if kind == "crond" else 6):
                    failures.append("%s: not a crontab line: %s" % (name, line))
                    continue
                command = fields[-1]
                if "%" in command.replace("\\%", ""):
                    failures.append("%s: cron turns %% into a new line: %s" % (name, line))
                    continue
                status, stdout, stderr = scene.run(scene.substitute(command), dict(environment))
                # cron mails whatever a line prints: a line that succeeds prints nothing.
                check(line, status, stdout, stderr, quiet=True)
                counts["cron"] += 1
        else:
            script = scene.substitute("\n".join(lines) + "\n")
            environment = scene.cron_environment() if kind == "script" else scene.shell_environment()
            status, stdout, stderr = scene.run(script, environment)
            check("\n    ".join([""] + lines), status, stdout, stderr, quiet=False)
            counts[kind] += 1
    return failures, counts


def main():
    args = sys.argv[1:]
    if len(args) != 3 or args[1] not in ("--build", "--prefix"):
        print(__doc__, file=sys.stderr)
        return 2
    source = os.path.abspath(args[0])
    with tempfile.TemporaryDirectory(prefix="hk-doc-examples-") as scratch:
        if args[1] == "--build":
            prefix = os.path.join(scratch, "prefix")
            subprocess.run(["cmake", "--install", args[2], "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
        else:
            prefix = os.path.abspath(args[2])
        failures = []
        for number, (name, least) in enumerate(EXPECTED.items()):
            with open(os.path.join(source, name), encoding="utf-8") as f:
                examples = examples_of(name, f.read())
            scene = Scene(os.path.join(scratch, "doc%d" % number), source, prefix)
            found, counts = run_document(scene, name, examples)
            failures += found
            got = (counts["cron"], counts["script"], counts["shell"])
            print("%-26s %d crontab lines, %d event scripts, %d shell blocks" % (name, *got))
            if any(g < want for g, want in zip(got, least)):
                failures.append("%s: expected at least %d crontab lines, %d event scripts, %d shell blocks"
                                % (name, *least))
        for failure in failures:
            print("FAIL " + failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
