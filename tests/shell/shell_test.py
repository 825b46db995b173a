#!/usr/bin/env python3
"""The shell (build/vodarezazuv) as a user meets it: script sessions on its standard input
against the test Apache, interactive sessions under tmux, and the README's run command in
its tour form. The servers' env file is named by VODAREZAZUV_SERVERS_ENV, the program by
VODAREZAZUV_SHELL.

Usage: shell_test.py [unittest arguments, e.g. a class name such as ScriptSessionTest]
"""

import http.client
import os
import pathlib
import re
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

ENV = {}
NOBODY = 65534
SHELL = os.environ.get("VODAREZAZUV_SHELL", "")
REPO = pathlib.Path(__file__).resolve().parents[2]


def load_env():
    path = os.environ.get("VODAREZAZUV_SERVERS_ENV")
    if not path:
        raise SystemExit("VODAREZAZUV_SERVERS_ENV names no env file")
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        key, _, value = line.partition("=")
        ENV[key] = value
    if not SHELL or not os.access(SHELL, os.X_OK):
        raise SystemExit("VODAREZAZUV_SHELL names no program")


def quote(word):
    """A word as the shell's command line reads it back."""
    return '"' + word.replace("\\", "\\\\").replace('"', '\\"') + '"'


def tree_of(root):
    """{relative path: bytes, or None for a folder} of everything below root."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.relpath(os.path.join(folder, name), root)] = f.read()
    return found


class ShellCase(unittest.TestCase):
    """A folder of its own on the server, reached as the connection "apache", and a
    configuration folder of its own."""

    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="vodarezazuv-shell-")
        self.folder = "shell-%d-%s" % (os.getpid(), self.id().rsplit(".", 1)[-1][:40])
        self.server_dir = os.path.join(ENV["DAV_ROOT"], self.folder)
        os.mkdir(self.server_dir)
        os.chmod(self.server_dir, 0o777)
        self.config = os.path.join(self.temp, "config")
        self.local = os.path.join(self.temp, "local")
        os.makedirs(self.config)
        os.makedirs(self.local)
        address = "%s:%s" % (ENV["HOST"], ENV["HTTP_PORT"])
        # Apache keeps names as UTF-8: utf8urls sends them so.
        self.write_settings(
            "[apache]\nserver=%s/dav/%s/\nutf8urls=1\n" % (address, self.folder) +
            "[secret]\nserver=%s/basic/%s/\nuser=%s\n" % (address, self.folder, ENV["BASIC_USER"]) +
            "[slow]\nserver=%s/slow/%s/\n" % (address, self.folder))

    def tearDown(self):
        shutil.rmtree(self.server_dir, ignore_errors=True)
        shutil.rmtree(self.temp, ignore_errors=True)

    def write_settings(self, text):
        pathlib.Path(self.config, "vodarezazuv.ini").write_text(text, encoding="utf-8")

    def settings(self):
        return pathlib.Path(self.config, "vodarezazuv.ini").read_text(encoding="utf-8")

    def server_file(self, relative, data):
        """A file on the server's disk that Apache (www-data) may move and delete."""
        path = os.path.join(self.server_dir, relative)
        folder = self.server_dir
        for part in os.path.dirname(relative).split("/"):
            if part:
                folder = os.path.join(folder, part)
                os.makedirs(folder, exist_ok=True)
                os.chmod(folder, 0o777)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_shell(self, *arguments, script="", timeout=120, preexec_fn=None, prefix=()):
        environment = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
        result = subprocess.run([*prefix, SHELL, "--config", self.config, *arguments],
                                input=script.encode(), capture_output=True, cwd=self.local,
                                env=environment, timeout=timeout, preexec_fn=preexec_fn)
        return (result.returncode, result.stdout.decode("utf-8", "replace"),
                result.stderr.decode("utf-8", "replace"))

    def as_nobody(self):
        """The command prefix that runs the shell as an ordinary user (the tests run as root,
        whom no permission stops), with the test's folders made that user's."""
        setpriv = shutil.which("setpriv")
        if os.geteuid() != 0 or setpriv is None:
            self.skipTest("needs root and setpriv to run the shell as another user")
        os.chmod(self.temp, 0o755)
        for folder, _, files in os.walk(self.temp):
            for name in [folder] + [os.path.join(folder, f) for f in files]:
                os.lchown(name, NOBODY, NOBODY)
        return [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]

    def lock(self, relative, owner):
        """A write lock on a file of the server, held by owner (any text XML can carry)."""
        body = ('<?xml version="1.0" encoding="utf-8"?><D:lockinfo xmlns:D="DAV:">'
                "<D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
                "<D:owner>%s</D:owner></D:lockinfo>" % owner).encode()
        connection = http.client.HTTPConnection(ENV["HOST"], int(ENV["HTTP_PORT"]), timeout=30)
        connection.request("LOCK", "/dav/%s/%s" % (self.folder, relative), body,
                           {"Content-Type": "application/xml", "Depth": "0",
                            "Timeout": "Second-600"})
        response = connection.getresponse()
        response.read()
        connection.close()
        self.assertEqual(response.status, 200)

    def access_log_from(self, offset):
        """Apache's access log after offset, once the last request is written."""
        time.sleep(0.3)
        with open(ENV["APACHE_ACCESS_LOG"], "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")


class ScriptSessionTest(ShellCase):
    def test_listing_shows_attributes_size_and_date_and_logs_to_the_configuration(self):
        path = self.server_file("report.bin", b"x" * 1234)
        self.server_file("sub folder/inside.txt", b"")
        seeded = 1614834367  # 2021-03-04 05:06:07 UTC
        os.utime(path, (seeded, seeded))
        code, out, err = self.run_shell(script="ls /apache\nls -1 /apache\nls /apache/report.bin\nls /\n")
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertRegex(lines[0], r"^--\s+1234\s+2021-03-04 05:06:07\s+report\.bin$")
        self.assertRegex(lines[1], r"^d-\s+-\s+\S+ \S+\s+sub folder/$")
        self.assertEqual(lines[2:4], ["report.bin", "sub folder/"])
        self.assertEqual(lines[4], lines[0], "a file lists as itself")
        self.assertIn("apache/", " ".join(lines[5:]))
        log = pathlib.Path(self.config, "vodarezazuv.log").read_text(encoding="utf-8")
        self.assertIn("CONNECT \\apache", log.replace("CONNECT /apache", "CONNECT \\apache"))
        self.assertIn("PROPFIND", log)
        self.assertNotIn("PROPFIND", err, "the log shows only with -v")
        code, _, err = self.run_shell("-v", "ls", "/apache")
        self.assertEqual(code, 0, err)
        self.assertIn("PROPFIND", err)

    def test_a_tree_with_odd_names_goes_up_and_comes_back_byte_for_byte(self):
        source = os.path.join(self.temp, "tree")
        files = {
            "plain.txt": b"plain\n",
            "with blanks.txt": b"blanks\n",
            "Grüße aus Köln – Übermaß.txt": "umlauts äöü\n".encode(),
            "100% sure.txt": b"percent\n",
            "#hash and % both.txt": b"hash\n",
            "it's \"quoted\".txt": b"quotes\n",
            "-leading dash.txt": b"dash\n",
            "empty.txt": b"",
            "sub dir/inner file.bin": os.urandom(300000),
            "sub dir/deeper/leaf.txt": b"leaf\n",
            "Ordner mit Ä/Datei ß.txt": b"sharp s\n",
        }
        for name, data in files.items():
            os.makedirs(os.path.join(source, os.path.dirname(name)), exist_ok=True)
            pathlib.Path(source, name).write_bytes(data)
        os.makedirs(os.path.join(source, "empty folder"))
        code, out, err = self.run_shell(script="put -r %s /apache\n" % quote(source))
        self.assertEqual(code, 0, err)
        self.assertEqual(tree_of(os.path.join(self.server_dir, "tree")), tree_of(source))
        self.assertIn("tree/sub dir/inner file.bin  293.0 KiB", out)

        code, out, err = self.run_shell(script="get -r /apache/tree copy\n")
        self.assertEqual(code, 0, err)
        # A local file name gets "_" for the characters a file manager's system refuses.
        expected = {name.replace('"', "_"): data for name, data in tree_of(source).items()}
        self.assertEqual(tree_of(os.path.join(self.local, "copy")), expected)
        self.assertIn("saved as copy/it's _quoted_.txt", out)

    def test_an_existing_target_is_asked_about_or_answered_by_a_flag(self):
        self.server_file("file.txt", b"server\n")
        local = os.path.join(self.local, "file.txt")
        cases = [  # (command, lines answering the question, exit code, local content after)
            ("get -n /apache/file.txt", "", 0, b"local\n"),
            ("get -f /apache/file.txt", "", 0, b"server\n"),
            ("get /apache/file.txt", "o\n", 0, b"server\n"),
            ("get /apache/file.txt", "s\n", 0, b"local\n"),
            ("get /apache/file.txt", "", 1, b"local\n"),  # no answer: cancelled
            ("get /apache/file.txt", "what?\n", 1, b"local\n"),
        ]
        for command, answers, expected_code, expected in cases:
            pathlib.Path(local).write_bytes(b"local\n")
            code, _, err = self.run_shell(script=command + "\n" + answers)
            self.assertEqual(code, expected_code, (command, answers, err))
            self.assertEqual(pathlib.Path(local).read_bytes(), expected, (command, answers))
            if command.split()[1].startswith("/"):
                self.assertIn("exists [o]verwrite, [r]esume, [s]kip", err, "the question")
        cases = [  # the same for a file on the server
            ("put -n file.txt /apache", "", 0, b"server\n"),
            ("put file.txt /apache", "s\n", 0, b"server\n"),
            ("put file.txt /apache", "o\n", 0, b"local\n"),
        ]
        for command, answers, expected_code, expected in cases:
            self.server_file("file.txt", b"server\n")
            code, _, err = self.run_shell(script=command + "\n" + answers)
            self.assertEqual(code, expected_code, (command, err))
            self.assertEqual(pathlib.Path(self.server_dir, "file.txt").read_bytes(), expected,
                             command)

    def test_a_cut_download_is_resumed_from_where_it_stopped(self):
        data = os.urandom(3 * 1024 * 1024)
        self.server_file("cut.bin", data)
        # A resume continues the version whose part is there (If-Range with its date), and
        # Apache takes a date for that only once the file is more than a second old.
        old = time.time() - 60
        os.utime(os.path.join(self.server_dir, "cut.bin"), (old, old))
        local = os.path.join(self.local, "cut.bin")
        for cut, command, answers in [(1234567, "get -c /apache/cut.bin", ""),
                                      (2000001, "get /apache/cut.bin", "r\n")]:
            pathlib.Path(local).write_bytes(data[:cut])
            offset = os.path.getsize(ENV["APACHE_ACCESS_LOG"])
            code, _, err = self.run_shell(script=command + "\n" + answers)
            self.assertEqual(code, 0, err)
            self.assertTrue(pathlib.Path(local).read_bytes() == data, command)
            log = self.access_log_from(offset)
            self.assertRegex(log, r'GET "/dav/%s/cut\.bin" 20[06] .*range="bytes=%d-' %
                             (re.escape(self.folder), cut))

    def test_namespace_commands_and_rm_r_that_deletes_file_by_file(self):
        for name in ["t/a.txt", "t/b c.txt", "t/sub/d.txt", "t/sub/deeper/e.txt"]:
            self.server_file(name, name.encode())
        offset = os.path.getsize(ENV["APACHE_ACCESS_LOG"])
        script = "\n".join([
            "cd /apache",
            "mkdir made",
            "mv \"t/b c.txt\" made",
            "cp -r t/sub made/copy",
            "rmdir t",            # not empty: refused
            "-rm t",              # a folder without -r: refused, the script goes on
            "rm -r t",
        ]) + "\n"
        code, out, err = self.run_shell(script=script)
        self.assertEqual(code, 1, "rmdir of a folder that holds files fails the script")
        self.assertIn("not empty", err)
        code, out, err = self.run_shell(script="cd /apache\n" +
                                        "\n".join(script.splitlines()[5:]) + "\n")
        self.assertEqual(code, 0, err)
        self.assertIn("use rm -r", err)
        self.assertFalse(os.path.exists(os.path.join(self.server_dir, "t")))
        self.assertEqual(sorted(tree_of(os.path.join(self.server_dir, "made"))),
                         ["b c.txt", "copy", "copy/d.txt", "copy/deeper", "copy/deeper/e.txt"])
        prefix = "/dav/%s/t" % self.folder
        # Other tests write to the same log at the same time; only this folder counts.
        deletes = [path.rstrip("/") for path in
                   re.findall(r' DELETE "([^"]*)"', self.access_log_from(offset))
                   if path.startswith(prefix + "/") or path == prefix]
        # Each file, then each folder once it is empty, the tree's root last.
        self.assertEqual(sorted(deletes), sorted([prefix + p for p in [
            "/a.txt", "/sub/d.txt", "/sub/deeper/e.txt", "/sub/deeper", "/sub", ""]]))
        self.assertEqual(deletes[-1], prefix)

    def test_a_command_lists_each_folder_once_and_sees_its_own_changes(self):
        # {d} is the case's folder on the connection; a name ending in "/" is a folder.
        cases = [  # (script, server names, listings of the case's folders, other requests,
                   #  exit code, expected in the standard error, server names after)
            ("rm {d}/a {d}/b {d}/c", "a b c", {".": 1}, {"DELETE": 3}, 0, "", ""),
            ("mv {d}/a {d}/b", "a", {".": 1}, {"MOVE": 1}, 0, "", "b"),
            ("mv {d}/a {d}/sub/b", "a sub/", {".": 1, "sub": 1}, {"MOVE": 1}, 0, "",
             "sub/ sub/b"),
            ("mv {d}/a {d}/b {d}/c {d}/sub", "a b c sub/", {".": 1}, {"MOVE": 3}, 0, "",
             "sub/ sub/a sub/b sub/c"),
            ("cp {d}/a {d}/b {d}/sub", "a b sub/", {".": 1}, {"COPY": 2}, 0, "",
             "a b sub/ sub/a sub/b"),
            ("mkdir {d}/x {d}/y {d}/z", "", {".": 1}, {"MKCOL": 3}, 0, "", "x/ y/ z/"),
            # The folder it made holds nothing: the path in it needs no listing.
            ("mkdir {d}/x {d}/x/deeper", "", {".": 1}, {"MKCOL": 2}, 0, "", "x/ x/deeper/"),
            ("get -f {d}/a {d}/b .", "a b", {".": 1}, {"GET": 2}, 0, "", "a b"),
            ("props {d}/a {d}/b", "a b", {".": 1}, {}, 0, "", "a b"),
            # The first file is listed as a folder would be; its parent's listing then
            # names the second.
            ("ls {d}/a {d}/b", "a b", {".": 1, "a": 1}, {}, 0, "", "a b"),
            ("rmdir {d}/e {d}/f", "e/ f/", {".": 1, "e": 1, "f": 1}, {"DELETE": 2}, 0, "", ""),
            # A connection's name in another case is the same folder.
            ("rm {d}/a /APACHE/{case}/b", "a b", {".": 1}, {"DELETE": 2}, 0, "", ""),
            # Each command lists anew: another client may have changed the folder between.
            ("rm {d}/a\nrm {d}/b", "a b", {".": 2}, {"DELETE": 2}, 0, "", ""),
            ("mv {d}/a {d}/b\nrm {d}/b", "a", {".": 2}, {"MOVE": 1, "DELETE": 1}, 0, "", ""),
            # What a step changed, a later step of the same command sees.
            ("rm {d}/a {d}/a", "a", {".": 1}, {"DELETE": 1}, 1,
             "{d}/a: no such file or folder", ""),
            ("rm {d}/a /APACHE/{case}/a", "a", {".": 1}, {"DELETE": 1}, 1,
             "no such file or folder", ""),
            ("mkdir {d}/k {d}/k", "", {".": 1}, {"MKCOL": 1}, 1, "{d}/k: exists", "k/"),
            ("rm -r {d}/t {d}/t/f", "t/f", {".": 1, "t": 2}, {"DELETE": 2}, 1,
             "{d}/t/f: no such file or folder", ""),
            # The second command finds the file the first moved, and asks before it moves
            # over it (the plugin's MOVE is refused, and no answer comes).
            ("mv {d}/a {d}/sub\nmv {d}/b {d}/sub/a", "a b sub/", {".": 2, "sub": 1},
             {"MOVE": 2}, 1, "sub/a exists", "b sub/ sub/a"),
        ]
        offset = os.path.getsize(ENV["APACHE_ACCESS_LOG"])
        results = []
        for number, (script, names, *_) in enumerate(cases):
            case = "c%d" % number
            for name in names.split():
                if name.endswith("/"):
                    os.makedirs(os.path.join(self.server_dir, case, name))
                    os.chmod(os.path.join(self.server_dir, case, name), 0o777)
                else:
                    self.server_file(os.path.join(case, name), name.encode())
            os.makedirs(os.path.join(self.server_dir, case), exist_ok=True)
            os.chmod(os.path.join(self.server_dir, case), 0o777)
            text = script.format(d="/apache/" + case, case=case) + "\n"
            results.append(self.run_shell(script=text))
        log = self.access_log_from(offset)
        for number, case in enumerate(cases):
            script, _, listings, others, expected_code, expected_error, after = case
            with self.subTest(script=script):
                folder = "/apache/c%d" % number
                code, _, err = results[number]
                self.assertEqual(code, expected_code, err)
                self.assertIn(expected_error.format(d=folder), err)
                prefix = "/dav/%s/c%d/" % (self.folder, number)
                requests = [(method, path[len(prefix):]) for method, path in
                            re.findall(r'^\S+ (\S+) "([^"]*)" ', log, re.M)
                            if path.startswith(prefix) or path + "/" == prefix]
                # A listing asks for a folder's path ending in "/".
                listed = {}
                for method, path in requests:
                    if method == "PROPFIND" and (path.endswith("/") or path == ""):
                        key = path.rstrip("/") or "."
                        listed[key] = listed.get(key, 0) + 1
                self.assertEqual(listed, listings, requests)
                for method, count in others.items():
                    self.assertEqual(sum(1 for m, _ in requests if m == method), count,
                                     (method, requests))
                found = sorted(p + "/" if content is None else p for p, content in
                               tree_of(os.path.join(self.server_dir, "c%d" % number)).items())
                self.assertEqual(found, sorted(after.split()))

    def test_connections_are_renamed_copied_and_removed_at_the_root(self):
        self.server_file("here.txt", b"here\n")
        script = "\n".join([
            "ls /apache",
            "rename apache other",
            "ls -1 /other",
            "copy other third",
            "-copy other third",   # exists: the next line answers "skip"; the script goes on
            "s",
            "remove third",
            "disconnect",
            "ls -1 /",
        ]) + "\n"
        code, out, err = self.run_shell(script=script)
        self.assertEqual(code, 0, err)
        self.assertIn("here.txt\n", out)
        self.assertIn("disconnected other", out)
        root = out.rsplit("disconnected other\n", 1)[1].splitlines()
        self.assertIn("other/", root)
        self.assertNotIn("apache/", root)
        self.assertNotIn("third/", root)
        settings = self.settings()
        self.assertIn("[other]", settings)
        self.assertNotIn("[apache]", settings)
        self.assertNotIn("[third]", settings)

    def test_new_asks_the_connection_dialogs_questions_and_the_connection_lists(self):
        self.server_file("made.txt", b"made\n")
        address = "%s:%s/dav/%s/" % (ENV["HOST"], ENV["HTTP_PORT"], self.folder)
        script = "\n".join([
            "new made",
            "1",        # the preset: Apache httpd (mod_dav)
            address,    # the server
            "",         # no user name
            "",         # no password
            "11",       # in the list of settings: the detailed log, turned on
            "",         # the list again: its offered answer, OK
            "ls -1 /made",
        ]) + "\n"
        code, out, err = self.run_shell(script=script)
        self.assertEqual(code, 0, err)
        self.assertIn("connection made made", out)
        self.assertIn("made.txt\n", out)
        self.assertIn("[made]\nserver=" + address, self.settings())
        self.assertIn("detailedlog=1", self.settings())
        # Every setting with its value, twice: before and after the change; no yes/no
        # question on the way.
        shown = out + err
        self.assertEqual(shown.count("11: Detailed log (for finding errors): "), 2, shown)
        self.assertIn("11: Detailed log (for finding errors): on\n", shown)
        self.assertIn("6: Secure server (via SSL): off\n", shown)
        self.assertNotIn("[y]es", shown)

    def test_exit_status_tells_success_and_every_failure(self):
        self.server_file("file.txt", b"file\n")
        cases = [  # (arguments, script, exit code, expected in the standard error)
            (["ls", "/apache"], "", 0, ""),
            (["ls", "/apache/missing"], "", 1, "no such folder"),
            (["--no-such-option"], "", 2, "unknown option"),
            ([], "ls /apache\n", 0, ""),
            ([], "bogus\n", 1, "no such command"),
            ([], "get \"unclosed\n", 1, "not closed"),
            ([], "cd /apache/file.txt\n", 1, "not a folder"),
            ([], "get /apache/missing.txt\n", 1, "no such file"),
            ([], "rm /apache\n", 1, "remove"),
            # The connection dialog's questions find no answer: it is cancelled.
            ([], "new fresh\n", 1, "no connection was made"),
            ([], "edit nosuch\n", 1, "no such connection"),
            ([], "put /nonexistent/file /apache\n", 1, "No such file"),
            ([], "ls /nothere\n", 1, "no such folder"),
            ([], "-ls /apache/missing\npwd\n", 0, "no such folder"),  # "-": may fail
            ([], "ls /apache/missing\npwd\n", 1, "no such folder"),
            ([], "# a comment\n\nquit\nbogus\n", 0, ""),               # nothing after quit
        ]
        for arguments, script, expected_code, expected_error in cases:
            code, out, err = self.run_shell(*arguments, script=script)
            self.assertEqual(code, expected_code, (arguments, script, err))
            self.assertIn(expected_error, err, (arguments, script))
            if script.startswith("ls /apache/missing\npwd"):
                self.assertNotIn("/\n", out, "the script stops at its first failure")

    def test_names_with_controls_and_direction_marks_reach_no_terminal_raw(self):
        c1 = "\u009b2J\u009d0;PWNED\u009c"      # clears the screen, sets the title
        bidi = "bidi-\u202etxt.exe"                # shows as "bidi-exe.txt"
        names = ["c1-%s.txt" % c1, bidi, "esc-\x1b[31m.txt", "marks-\u200f\u2066\u061c.txt"]
        for name in names:
            self.server_file("odd/" + name, b"odd\n")
        self.server_file("locked.txt", b"locked\n")
        self.lock("locked.txt", "owner%s\u202e" % c1)
        self.server_file("%s/in.txt" % c1, b"")
        code, out, err = self.run_shell("-v", "-x", script="ls /apache/odd\nget -r /apache/odd\n" +
                                        "cd /apache/%s\npwd\ncd /\n" % quote(c1) +
                                        "props /apache/locked.txt /apache/odd/%s\n" % quote(bidi) +
                                        "get /apache/odd/nothing-%s.txt\nlog 50\n" % c1)
        self.assertEqual(code, 1, "the last get fails: " + err)
        log = pathlib.Path(self.config, "vodarezazuv.log").read_bytes().decode()
        raw = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]")
        for where, text in [("output", out), ("errors", err), ("log", log)]:
            self.assertIsNone(raw.search(text), "%s: %r" % (where, raw.findall(text)))
        for shown in ["c1-<U+009B>2J<U+009D>0;PWNED<U+009C>.txt", "bidi-<U+202E>txt.exe",
                      "esc-<U+001B>[31m.txt", "marks-<U+200F><U+2066><U+061C>.txt"]:
            self.assertRegex(out, r"(?m)^--\s+4\s+\S+ \S+\s+" + re.escape(shown) + "$")
            self.assertIn("odd/%s  4 B" % shown, out, "the closing line of the download")
        self.assertRegex(out, r"Locked by: +owner<U\+009B>2J<U\+009D>0;PWNED<U\+009C><U\+202E>")
        self.assertIn("nothing-<U+009B>2J", err)
        self.assertIn("vodarezazuv:/apache/<U+009B>2J<U+009D>0;PWNED<U+009C>> pwd", out)
        # Only the display escapes: on the disk the names are as the plugin writes them (a C0
        # control becomes a blank).
        self.assertEqual(sorted(os.listdir(os.path.join(self.local, "odd"))),
                         sorted(name.replace("\x1b", " ") for name in names))

    def test_properties_show_once_with_the_plugins_view(self):
        self.server_file("file.txt", b"file\n")
        code, out, err = self.run_shell(script="props /apache/file.txt /apache\n")
        self.assertEqual(code, 0, err)
        for label in ["type:", "attributes:", "Owner:", "Size:", "Last modified:", "Created:",
                      "Locked by:"]:
            self.assertEqual(out.count("  " + label), 2 if label in ["type:", "attributes:"]
                             else 1, (label, out))
        self.assertNotIn("Properties:", err + out, "the plugin's message is not shown again")
        self.assertNotIn("press Enter", err + out)
        self.assertRegex(out, r"/apache\n  type: +folder\n  attributes: +0x10 \(directory\)\n"
                              r"  modified: ", "a connection has no view of the plugin's")

    def test_mkdir_works_as_the_first_command_and_says_why_it_cannot(self):
        self.server_file("file.txt", b"file\n")
        cases = [  # (script, exit code, expected in the standard error)
            ("mkdir /apache/first\n", 0, ""),
            ("mkdir /apache/file.txt\n", 1, "/apache/file.txt: exists"),
            ("mkdir /apache/no/such\n", 1, "/apache/no: no such folder"),
        ]
        for script, expected_code, expected_error in cases:
            code, _, err = self.run_shell(script=script)
            self.assertEqual(code, expected_code, (script, err))
            self.assertIn(expected_error, err, script)
        self.assertTrue(os.path.isdir(os.path.join(self.server_dir, "first")))

    def test_get_never_writes_through_a_link_and_put_uploads_links_only_with_L(self):
        self.server_file("tree/a.txt", b"server a\n")
        self.server_file("tree/sub/b.txt", b"server b\n")
        outside = os.path.join(self.temp, "outside")
        os.makedirs(outside)
        victim = os.path.join(self.temp, "victim.txt")
        pathlib.Path(victim).write_bytes(b"victim\n")
        cases = [  # (link planted below the target folder, what it leads to)
            ("into-folder/tree", outside),          # the tree's own folder
            ("into-sub/tree/sub", outside),         # a folder within it
            ("onto-file/tree/a.txt", victim),       # a file of it
        ]
        for planted, leads_to in cases:
            target = os.path.join(self.local, planted.split("/")[0])
            os.makedirs(os.path.dirname(os.path.join(self.local, planted)), exist_ok=True)
            os.symlink(leads_to, os.path.join(self.local, planted))
            code, _, err = self.run_shell(script="get -r -f /apache/tree %s\n" % quote(target))
            self.assertEqual(code, 1, planted)
            self.assertIn("symbolic link", err, planted)
            self.assertEqual(os.listdir(outside), [], planted)
            self.assertEqual(pathlib.Path(victim).read_bytes(), b"victim\n", planted)

        tree = os.path.join(self.local, "up")
        os.makedirs(tree)
        pathlib.Path(tree, "real.txt").write_bytes(b"real\n")
        pathlib.Path(outside, "private.txt").write_bytes(b"private\n")
        os.symlink(victim, os.path.join(tree, "file-link"))
        os.symlink(outside, os.path.join(tree, "folder-link"))
        os.symlink("/nonexistent", os.path.join(tree, "dangling"))
        os.symlink(".", os.path.join(tree, "loop"))
        code, out, err = self.run_shell(script="put -r up /apache\n")
        self.assertEqual(code, 0, err)
        self.assertEqual(tree_of(os.path.join(self.server_dir, "up")), {"real.txt": b"real\n"})
        for name, kind in [("file-link", "to a file"), ("folder-link", "to a folder"),
                           ("dangling", "that leads nowhere"), ("loop", "to a folder")]:
            self.assertIn("up/%s: skipped (a symbolic link %s; put -L" % (name, kind), out)
        code, out, err = self.run_shell(script="put -r -L -f up /apache\n")
        self.assertEqual(code, 1, "the dangling link fails with -L")
        self.assertIn("up/dangling: No such file", err)
        self.assertIn("up/loop: skipped (a link to a folder uploaded already)", out)
        self.assertEqual(tree_of(os.path.join(self.server_dir, "up")), {
            "real.txt": b"real\n", "file-link": b"victim\n", "folder-link": None,
            "folder-link/private.txt": b"private\n"})

    def test_a_fifo_in_the_configuration_folder_is_refused_not_waited_for(self):
        self.server_file("file.txt", b"file\n")
        master = os.path.join(self.temp, "master")
        pathlib.Path(master).write_text("master\n")
        self.write_settings(self.settings() + "[stored]\nserver=%s:%s/basic/%s/\nuser=%s\n"
                            "password=!\n" % (ENV["HOST"], ENV["HTTP_PORT"], self.folder,
                                               ENV["BASIC_USER"]))
        cases = [  # (file made a FIFO, script, exit code, expected in the standard error)
            ("vodarezazuv.log", "ls /apache\n", 0,
             "vodarezazuv.log: is not a regular file; nothing is logged"),
            ("passwords.store", "ls /stored\n", 1,
             "passwords.store: the password store is not a regular file"),
        ]
        for name, script, expected_code, expected_error in cases:
            fifo = os.path.join(self.config, name)
            os.mkfifo(fifo)
            code, out, err = self.run_shell("--master-password-file", master, script=script,
                                            timeout=30)
            os.unlink(fifo)
            self.assertEqual(code, expected_code, (name, err))
            self.assertIn(expected_error, err, name)

    def test_a_failed_transfer_names_its_local_cause(self):
        self.server_file("file.txt", b"x" * 100000)
        pathlib.Path(self.local, "plain").write_bytes(b"")
        os.makedirs(os.path.join(self.local, "folder", "file.txt"))
        cases = [  # (command, expected in the standard error)
            ("get /apache/file.txt /tmp/nonexistent-%d/" % os.getpid(),
             "nonexistent-%d/: the local folder does not exist" % os.getpid()),
            ("get /apache/file.txt missing/file.txt",
             "missing/file.txt: the folder missing does not exist"),
            ("get /apache/file.txt plain/file.txt", "plain/file.txt: plain is not a folder"),
            ("get /apache/file.txt folder", "folder/file.txt: is a folder"),
            ("get -r /apache plain", "plain: Not a directory"),
        ]
        for command, expected in cases:
            code, _, err = self.run_shell(script=command + "\n")
            self.assertEqual(code, 1, command)
            self.assertIn(expected, err, command)
            self.assertNotIn("see the log", err, command)

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        code, _, err = self.run_shell(script="get /apache/file.txt\n", preexec_fn=small_files)
        self.assertEqual(code, 1)
        self.assertIn("file.txt: File too large for this process (its limit, ulimit -f, is", err)

    def test_permissions_are_named_as_the_cause(self):
        self.server_file("file.txt", b"file\n")
        for folder in ["shut", "open"]:
            os.makedirs(os.path.join(self.local, folder))
        pathlib.Path(self.local, "open", "secret.txt").write_bytes(b"secret\n")
        prefix = self.as_nobody()
        os.chmod(os.path.join(self.local, "shut"), 0o555)
        os.chmod(os.path.join(self.local, "open", "secret.txt"), 0o000)
        cases = [  # (command, expected in the standard error)
            ("get /apache/file.txt shut", "shut/file.txt: the folder shut: Permission denied"),
            ("get -r /apache shut", "shut/apache: the folder shut: Permission denied"),
            ("put open/secret.txt /apache", "open/secret.txt: Permission denied"),
            ("put -r open /apache", "open/secret.txt: Permission denied"),
        ]
        for command, expected in cases:
            code, _, err = self.run_shell(script=command + "\n", prefix=prefix)
            self.assertEqual(code, 1, command)
            self.assertIn(expected, err, command)

    def test_the_process_cannot_be_dumped_or_read_by_its_user(self):
        prefix = self.as_nobody()
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        with subprocess.Popen([*prefix, SHELL, "--config", self.config], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, cwd=self.local, env=environment) as shell:
            shell.stdin.write(b"pwd\n")
            shell.stdin.flush()
            self.assertEqual(shell.stdout.readline(), b"/\n")
            # /proc gives the files of a process that may not be dumped to root, not to its
            # own user, who could otherwise read its memory.
            status = os.stat("/proc/%d/status" % shell.pid)
            limits = pathlib.Path("/proc/%d/limits" % shell.pid).read_text()
            shell.stdin.close()
            self.assertEqual(shell.wait(timeout=30), 0)
        self.assertEqual(status.st_uid, 0)
        self.assertRegex(limits, r"Max core file size +0 +0 ")


class TerminalTest(ShellCase):
    """The shell on a terminal: tmux runs it, send-keys types, capture-pane reads."""

    def setUp(self):
        super().setUp()
        self.start_shell()

    def start_shell(self):
        # A tmux server of our own, which no other tmux session shares.
        self.tmux = ["tmux", "-L", "vodarezazuv-test-%d-%d" % (os.getpid(), time.monotonic_ns()),
                     "-f", "/dev/null"]
        environment = " ".join("%s=%s" % (key, os.environ.get(key, "")) for key in
                               ["ASAN_OPTIONS", "UBSAN_OPTIONS"])
        command = "cd %s && env TZ=UTC LC_ALL=C.UTF-8 %s %s --config %s; echo EXIT=$?; sleep 600" % (
            self.local, environment, SHELL, self.config)
        subprocess.run(self.tmux + ["new-session", "-d", "-s", "shell", "-x", "150", "-y", "40",
                                    command], check=True)
        self.wait_for(r"vodarezazuv:/> ?$")

    def tearDown(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)
        super().tearDown()

    def keys(self, *keys):
        subprocess.run(self.tmux + ["send-keys", "-t", "shell", *keys], check=True)

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-t", "shell"],
                              capture_output=True, check=True).stdout.decode()

    def wait_for(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.screen()
            match = re.search(pattern, screen, re.M)
            if match:
                return match
            time.sleep(0.05)
        self.fail("never on the screen: %r\n%s" % (pattern, screen))

    def quit(self):
        self.keys("quit", "Enter")
        self.wait_for(r"^EXIT=0$")

    def test_a_password_is_asked_without_echo(self):
        self.server_file("inside.txt", b"inside\n")
        self.keys("ls /secret", "Enter")
        self.wait_for(r"Server password for user: %s: ?$" % ENV["BASIC_USER"])
        self.keys(ENV["BASIC_PASSWORD"], "Enter")
        self.wait_for(r"inside\.txt$")
        self.assertNotIn(ENV["BASIC_PASSWORD"], self.screen())
        self.quit()
        log = pathlib.Path(self.config, "vodarezazuv.log").read_text(encoding="utf-8")
        self.assertNotIn(ENV["BASIC_PASSWORD"], log)

    def test_a_download_shows_its_progress_and_ctrl_c_aborts_it(self):
        big = os.path.join(self.server_dir, "big.bin")
        with open(big, "wb") as f:
            f.truncate(200 * 1024 * 1024)  # sparse: no room taken, deleted with the folder
        self.keys("get /slow/big.bin", "Enter")
        self.wait_for(r"big\.bin +\d+%  [\d.]+ (KiB|MiB) / 200\.0 MiB  [\d.]+ (KiB|MiB)/s  "
                      r"\d+:\d\d left")
        self.keys("C-c")
        self.wait_for(r"get: /slow/big\.bin: aborted\nvodarezazuv:/> ?$")
        self.assertLess(os.path.getsize(os.path.join(self.local, "big.bin")), 100 * 1024 * 1024)
        self.quit()

    def test_props_shows_the_properties_once_and_takes_no_keystroke(self):
        self.server_file("file.txt", b"file\n")
        self.keys("props /apache/file.txt", "Enter")
        self.wait_for(r"Locked by: +-\nvodarezazuv:/> ?$")
        self.keys("pwd", "Enter")
        self.wait_for(r"> pwd\n/\nvodarezazuv:/> ?$")
        self.assertNotIn("press Enter", self.screen())
        self.quit()

    def test_a_fifo_as_the_history_is_refused_not_waited_for(self):
        self.quit()
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)
        history = os.path.join(self.config, "history")
        os.unlink(history)  # written at the quit
        os.mkfifo(history)
        self.start_shell()
        self.assertIn("history: is not a regular file; the history is not kept", self.screen())
        self.quit()

    def test_tab_completes_remote_names_quoted(self):
        self.server_file("with blanks.txt", b"blanks\n")
        self.keys("ls /apa", "Tab")
        self.wait_for(r"> ls /apache/$")
        self.keys("Enter")
        self.wait_for(r"with blanks\.txt$")
        self.keys("get /apache/wi", "Tab")
        self.wait_for(r'> get "/apache/with blanks\.txt" ?$')
        self.keys("Enter")
        self.wait_for(r"with blanks\.txt  7 B")
        self.assertEqual(pathlib.Path(self.local, "with blanks.txt").read_bytes(), b"blanks\n")
        # A name the shell shows escaped is not completed onto the line, where it would
        # reach the terminal as it is.
        self.server_file("wide-\u202eexe.txt", b"")
        self.keys("ls /apache/wid", "Tab", "Tab", "X")
        self.wait_for(r"> ls /apache/widX$")
        self.keys("C-u", "ls -1 /apache", "Enter")
        self.wait_for(r"^wide-<U\+202E>exe\.txt$")
        self.quit()


class RunCommandTest(unittest.TestCase):
    """The README's run command without a terminal: the tour."""

    def test_the_tour_lists_downloads_uploads_makes_a_folder_and_shows_properties(self):
        build = os.path.dirname(SHELL)
        port = int(os.environ.get("VODAREZAZUV_DEMO_PORT", "18090"))
        with tempfile.TemporaryDirectory() as config:
            environment = dict(os.environ, XDG_CONFIG_HOME=config, VODAREZAZUV_BUILD_DIR=build,
                               TZ="UTC")
            result = subprocess.run(["bash", str(REPO / "scripts" / "run.sh")],
                                    stdin=subprocess.DEVNULL, capture_output=True,
                                    env=environment, timeout=600)
            out = result.stdout.decode()
            self.assertEqual(result.returncode, 0, result.stderr.decode() + out)
            for expected in ["vodarezazuv:/demo> ls", "welcome.txt", "report 2024.txt  40 B",
                             "big-file.bin  64.0 MiB", "holiday video.bin  24.0 MiB",
                             "new folder/", "type:          file", "disconnected demo"]:
                self.assertIn(expected, out)
            settings = pathlib.Path(config, "vodarezazuv", "vodarezazuv.ini").read_text()
            self.assertIn("[demo]\nserver=127.0.0.1:%d/dav/" % port, settings)
        with socket.socket() as probe:
            self.assertNotEqual(probe.connect_ex(("127.0.0.1", port)), 0,
                                "the demo server stops with the tour")


if __name__ == "__main__":
    import sys
    if any(name in sys.argv[1:] for name in ["ScriptSessionTest", "TerminalTest"]) or \
            len(sys.argv) == 1:
        load_env()
    elif not SHELL:
        raise SystemExit("VODAREZAZUV_SHELL names no program")
    unittest.main()
