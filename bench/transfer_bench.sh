#!/usr/bin/env bash
# Downloads and uploads one large file on the local Apache, once through the plugin (loaded
# by bench/transfer_host as the file manager loads it) and once with curl -o and curl -T,
# and prints both throughputs, their ratio, the CPU time (user and system) each side took with
# its ratio beside the goal, the context switches of the downloads and the host process's
# peak resident memory.
#
# Usage: bench/transfer_bench.sh [BUILD_DIR]   (default: build; build-windows measures the
# Windows library under Wine, its host built with: cmake --build build-windows --target
# transfer_host)
# Environment: SIZE_MIB (default 1024), RUNS (default 3; the best run of each figure counts),
# VODAREZAZUV_SERVERS_ENV (use running servers; otherwise they are started on ports of
# their own, 28080 and up, below the system's range of source ports, and stopped again).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/.." && pwd -P)
build=$(cd "${1:-$repo/build}" && pwd -P)
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-3}
plugin=$build/vodarezazuv.so
host=$build/bench/transfer_host
run_host() { "$host" "$@"; }
native() { echo "$1"; }
if [ -f "$build/vodarezazuv.dll" ]; then
    # The Windows build: the host and the DLL run under Wine in the build's prefix, and see
    # this machine's files on drive Z:; the host's lines end with CR LF.
    plugin=$build/vodarezazuv.dll
    host=$build/bench/transfer_host.exe
    run_host() { bash "$repo/scripts/windows/run.sh" "$build/wine-prefix" "$host" "$@" | tr -d '\r'; }
    native() { echo "Z:$1"; }
fi
for needed in "$plugin" "$host"; do
    [ -x "$needed" ] || [ -f "$needed" ] || {
        echo "transfer_bench: $needed is missing; build first" >&2
        exit 1
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/transfer-bench.XXXXXX")
state=
cleanup() {
    [ -n "${folder:-}" ] && rm -rf -- "$folder"
    [ -n "$state" ] && bash "$repo/scripts/servers/stop.sh" "$state" >/dev/null 2>&1 || true
    if [ -f "$build/vodarezazuv.dll" ]; then
        bash "$repo/scripts/windows/wine.sh" stop "$build/wine-prefix"
    fi
    rm -rf -- "$work"
}
trap cleanup EXIT

env_file=${VODAREZAZUV_SERVERS_ENV:-}
if [ -z "$env_file" ]; then
    state=$work/servers
    export VODAREZAZUV_HTTP_PORT=28080 VODAREZAZUV_HTTPS_PORT=28443 \
        VODAREZAZUV_HTTPS_CLIENT_CERT_PORT=28444 VODAREZAZUV_HTTPS_EXPIRED_PORT=28445 \
        VODAREZAZUV_HTTPS_WRONG_NAME_PORT=28446 VODAREZAZUV_SCRIPTED_PORT=28081 \
        VODAREZAZUV_PROXY_AUTH_PORT=28128 VODAREZAZUV_PROXY_PORT=28129
    bash "$repo/scripts/servers/start.sh" "$state" >/dev/null
    env_file=$state/servers.env
fi
value() { sed -n "s/^$1=//p" "$env_file"; }
dav_root=$(value DAV_ROOT)
dav_url=$(value DAV_URL)

name=bench-$$
folder=$dav_root/$name
mkdir -p "$folder"
chmod 777 "$folder"
echo "Writing a file of $size_mib MiB ..."
head -c "$((size_mib * 1048576))" /dev/urandom >"$folder/big.bin"
chmod 666 "$folder/big.bin"
bytes=$(stat -c %s "$folder/big.bin")

config=$work/config
mkdir -p "$config"
printf '[bench]\nserver=%s\n' "$dav_url" >"$config/vodarezazuv.ini"

best() { # current candidate -> the smaller positive number
    awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'
}
# curl's own CPU time and context switches (voluntary and not), from GNU time.
timed_curl() { # TIME_FILE CURL_ARGUMENTS... -> prints curl's output
    /usr/bin/time -o "$1" -f '%U %S %w %c' curl "${@:2}"
}
cpu_of() { awk '{ printf "%.3f", $1 + $2 }' "$1"; }
switches_of() { awk '{ print $3 + $4 }' "$1"; }
plugin_down= plugin_up= curl_down= curl_up= peak=0
plugin_down_cpu= plugin_up_cpu= curl_down_cpu= curl_up_cpu= plugin_down_sys= curl_down_sys=
plugin_switches= curl_switches=
for run in $(seq 1 "$runs"); do
    out=$(run_host "$(native "$plugin")" "$(native "$config")" "\\bench\\$name" big.bin \
        "$(native "$work/plugin.bin")" plugin-up.bin 2>&1) || {
        echo "exit status $?" >&2
        echo "$out" >&2
        echo "transfer_bench: the plugin's transfer failed (run $run)" >&2
        exit 1
    }
    cmp -s "$folder/big.bin" "$work/plugin.bin" || { echo "download differs" >&2; exit 1; }
    cmp -s "$folder/big.bin" "$folder/plugin-up.bin" || { echo "upload differs" >&2; exit 1; }
    plugin_down=$(best "$plugin_down" "$(sed -n 's/^download_seconds=//p' <<<"$out")")
    plugin_up=$(best "$plugin_up" "$(sed -n 's/^upload_seconds=//p' <<<"$out")")
    plugin_down_cpu=$(best "$plugin_down_cpu" "$(sed -n 's/^download_cpu_seconds=//p' <<<"$out")")
    plugin_down_sys=$(best "$plugin_down_sys" "$(sed -n 's/^download_system_seconds=//p' <<<"$out")")
    plugin_up_cpu=$(best "$plugin_up_cpu" "$(sed -n 's/^upload_cpu_seconds=//p' <<<"$out")")
    plugin_switches=$(best "$plugin_switches" "$(sed -n 's/^download_switches=//p' <<<"$out")")
    rss=$(sed -n 's/^peak_rss_kib=//p' <<<"$out")
    ((rss > peak)) && peak=$rss
    rm -f -- "$work/plugin.bin" "$folder/plugin-up.bin"

    t=$(timed_curl "$work/time" -s -o "$work/curl.bin" -w '%{time_total}' "$dav_url$name/big.bin")
    curl_down=$(best "$curl_down" "$t")
    curl_down_cpu=$(best "$curl_down_cpu" "$(cpu_of "$work/time")")
    curl_down_sys=$(best "$curl_down_sys" "$(awk '{ print $2 }' "$work/time")")
    curl_switches=$(best "$curl_switches" "$(switches_of "$work/time")")
    t=$(timed_curl "$work/time" -s -T "$work/curl.bin" -o /dev/null -w '%{time_total}' \
        "$dav_url$name/curl-up.bin")
    curl_up=$(best "$curl_up" "$t")
    curl_up_cpu=$(best "$curl_up_cpu" "$(cpu_of "$work/time")")
    rm -f -- "$work/curl.bin" "$folder/curl-up.bin"
done

awk -v bytes="$bytes" -v pd="$plugin_down" -v pu="$plugin_up" -v cd="$curl_down" \
    -v cu="$curl_up" -v peak="$peak" -v runs="$runs" -v pdc="$plugin_down_cpu" \
    -v puc="$plugin_up_cpu" -v cdc="$curl_down_cpu" -v cuc="$curl_up_cpu" \
    -v psw="$plugin_switches" -v csw="$curl_switches" -v pds="$plugin_down_sys" \
    -v cds="$curl_down_sys" 'BEGIN {
    mb = bytes / 1e6
    printf "file: %d bytes, best of %d runs\n", bytes, runs
    printf "download  plugin %7.1f MB/s (%.2f s)   curl -o %7.1f MB/s (%.2f s)   ratio %.2f\n",
        mb / pd, pd, mb / cd, cd, cd / pd
    printf "upload    plugin %7.1f MB/s (%.2f s)   curl -T %7.1f MB/s (%.2f s)   ratio %.2f\n",
        mb / pu, pu, mb / cu, cu, cu / pu
    printf "download CPU  plugin %.2f s (system %.2f)   curl %.2f s (system %.2f)   ratio %.2f (goal at most 1.2)\n",
        pdc, pds, cdc, cds, (cdc > 0 ? pdc / cdc : 0)
    printf "upload CPU    plugin %.2f s   curl %.2f s   ratio %.2f\n",
        puc, cuc, (cuc > 0 ? puc / cuc : 0)
    printf "download context switches  plugin %d   curl %d\n", psw, csw
    printf "host peak resident memory: %.1f MiB (VmHWM)\n", peak / 1024
}'
