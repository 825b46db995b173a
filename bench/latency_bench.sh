#!/usr/bin/env bash
# The shell against curl through a slow link: bench/latency_relay.py delays each direction
# (25 ms, a round trip of 50 ms) and caps its rate (100 Mbit/s) between the client and the
# local Apache, and bench/latency_bench.py runs each workload with the shell (build/vodarezazuv,
# the plugin loaded as a file manager loads it) and then with curl, and prints both times,
# their ratio beside its goal and the shell's requests by method from Apache's access log:
#
#   bash bench/latency_bench.sh [BUILD_DIR] [--strict]
#
# Workloads: listings of 1,000 and 10,000 files, 200 files of 10 KiB down, up as new files
# and up over themselves, 50 mkdir + 50 mv + 50 rm, a 200 MiB file down and up. QUICK=1 makes
# them small enough for about a minute; DELAY_MS, RATE_MBIT, LIST_FILES, FILES, FILE_KIB,
# BIG_MIB and FOLDER_OPS set them one by one. A missed goal is printed; with --strict (or
# STRICT=1) it also makes the exit status 1. The servers run on ports of their own (27xxx:
# below the system's range of source ports) in a state folder of their own and are stopped
# at the end.
set -euo pipefail

root=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
strict=()
for arg in "$@"; do
    case $arg in
    --strict) strict=(--strict) ;;
    *) build=$(cd "$arg" && pwd -P) ;;
    esac
done
shell_program=$build/vodarezazuv
if [ ! -x "$shell_program" ] || [ ! -f "$build/vodarezazuv.so" ]; then
    echo "build first: $shell_program or its plugin is missing" >&2
    exit 1
fi

state=$(mktemp -d /tmp/vodarezazuv-latency-bench.XXXXXX)
export VODAREZAZUV_HTTP_PORT=27080 VODAREZAZUV_HTTPS_PORT=27443
export VODAREZAZUV_HTTPS_CLIENT_CERT_PORT=27444 VODAREZAZUV_HTTPS_EXPIRED_PORT=27445
export VODAREZAZUV_HTTPS_WRONG_NAME_PORT=27446 VODAREZAZUV_SCRIPTED_PORT=27081
export VODAREZAZUV_PROXY_AUTH_PORT=27128 VODAREZAZUV_PROXY_PORT=27129
export VODAREZAZUV_SCRIPTED_SECOND_PORT=0
cleanup() {
    bash "$root/scripts/servers/stop.sh" "$state/servers" >/dev/null 2>&1 || true
    rm -rf -- "$state"
}
trap cleanup EXIT
bash "$root/scripts/servers/start.sh" "$state/servers" >/dev/null

python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$root/bench/latency_bench.py" --servers-env "$state/servers/servers.env" \
    --shell "$shell_program" "${strict[@]}"
