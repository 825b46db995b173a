#!/usr/bin/env bash
# The one command that shows vodarezazuv at work: installs what is missing, builds the plugin
# and the shell, starts a demo WebDAV server on a loopback port (scripts/servers/demo.sh),
# writes the connection "demo" to it and opens the shell there. Without a terminal it runs a
# short tour instead (list, download, upload with progress, make a folder, properties) and
# exits. The demo server stops when the shell ends.
#
# VODAREZAZUV_BUILD_DIR (default build), VODAREZAZUV_DEMO_PORT (default 18090); the shell's
# configuration goes to $XDG_CONFIG_HOME/vodarezazuv (default ~/.config/vodarezazuv).
set -euo pipefail
# The shell starts in the folder this command was given in: its local files are there.
here=$(pwd -P)
cd "$(dirname "$0")/.."
repo=$(pwd -P)

build=${VODAREZAZUV_BUILD_DIR:-build}
scripts/install-deps.sh
# A build folder that exists keeps its settings; only the shell and the plugin are built.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target vodarezazuv_shell >/dev/null
shell=$(cd "$build" && pwd -P)/vodarezazuv

state=$(cd "$build" && pwd -P)/demo
stop_demo() { bash "$repo/scripts/servers/demo.sh" stop "$state" >/dev/null 2>&1 || true; }
trap stop_demo EXIT
bash scripts/servers/demo.sh start "$state"
url=$(sed -n 's/^DEMO_URL=//p' "$state/demo.env")

# The connection, as the connection dialog would write it: a section of the plugin's
# settings file in the shell's configuration folder; other sections stay as they are.
config=${XDG_CONFIG_HOME:-$HOME/.config}/vodarezazuv
mkdir -p "$config"
chmod 700 "$config"
# The section "demo" is written anew (Apache keeps names as UTF-8, so the connection sends
# them so: utf8urls); the other sections stay as they are.
python3 - "$config/vodarezazuv.ini" "demo" "server=${url#http://}" "utf8urls=1" <<'PY'
import os, re, sys, tempfile
path, name, *settings = sys.argv[1:]
lines = []
if os.path.exists(path):
    with open(path, encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
header = re.compile(r"^\s*\[(.*)\]\s*$")
kept, inside = [], False
for line in lines:
    match = header.match(line)
    if match:
        inside = match.group(1).strip().lower() == name.lower()
    if not inside:
        kept.append(line)
if kept and kept[-1].strip():
    kept.append("")
kept += ["[" + name + "]"] + settings
# As the plugin writes it: a private copy beside the real file (a link is followed), which
# keeps the old file's mode, renamed over it.
path = os.path.realpath(path)
mode = os.stat(path).st_mode & 0o777 if os.path.exists(path) else 0o600
fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".run-",
                            dir=os.path.dirname(path))
try:
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(kept) + "\n")
    os.chmod(temp, mode)
    os.replace(temp, path)
except BaseException:
    os.unlink(temp)
    raise
PY
echo "Connection \"demo\" -> $url (in $config/vodarezazuv.ini)"

if [ -t 0 ] && [ -t 1 ]; then
    echo "Opening the shell on /demo; help lists the commands, quit leaves."
    cd "$here"
    status=0
    "$shell" --cd /demo || status=$?
    exit "$status"
fi

# The tour, in a folder of its own for what it downloads and uploads.
work=$(mktemp -d)
trap 'rm -rf -- "$work"; stop_demo' EXIT
head -c $((24 * 1024 * 1024)) /dev/urandom >"$work/holiday video.bin"
cd "$work"
echo "A short tour (no terminal: the commands come from a script):"
"$shell" -x --cd /demo <<'TOUR'
ls
ls documents
get -r "documents/Grüße aus Köln"
get "documents/report 2024.txt"
get downloads/big-file.bin
lls
put "holiday video.bin" uploads/
mkdir "uploads/new folder"
ls uploads
props "documents/report 2024.txt"
disconnect
TOUR
echo "Tour done. On a terminal, bash scripts/run.sh opens the shell instead."
