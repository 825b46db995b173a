#!/usr/bin/env bash
# Listing collections of files on the local Apache: the plugin (through
# build/bench/listing_host, which loads it as the host does) against curl fetching the same
# PROPFIND body, the two taking turns. For each size prints both median times, their ratio,
# the body size and the plugin's peak memory in multiples of it, each beside its goal; for
# several sizes also how the time grows from one to the next. Run by hand after a build:
#
#   bash bench/listing_bench.sh [BUILD_DIR] [FILES[,FILES...]] [ITERATIONS]
#
# e.g. `bash bench/listing_bench.sh build 10000,100000,500000`. ITERATIONS defaults to 11,
# and to 3 for sizes above 100,000 files. It starts the project's servers on ports of its own
# (29xxx: below the range the system hands out as source ports, which an outgoing connection
# could be holding) in a state folder of its own and stops them at the end; with
# VODAREZAZUV_SERVERS_ENV naming the env file of running servers it uses those instead.
#
# curl asks as a plain PROPFIND does, for every property (no body); with CURL_PROPS=named it
# sends the listing's own request body instead, which leaves the parse as the difference.
set -euo pipefail

root=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
sizes=${2:-10000}
iterations_given=${3:-}
host_program=$build/bench/listing_host
[ -x "$host_program" ] || { echo "build first: $host_program is missing" >&2; exit 1; }

state=$(mktemp -d /tmp/vodarezazuv-listing-bench.XXXXXX)
env_file=${VODAREZAZUV_SERVERS_ENV:-}
cleanup() {
    [ -n "$env_file" ] || bash "$root/scripts/servers/stop.sh" "$state/servers" >/dev/null 2>&1 || true
    rm -rf -- "$state"
}
[ -n "${KEEP_STATE:-}" ] || trap cleanup EXIT
if [ -z "$env_file" ]; then
    export VODAREZAZUV_HTTP_PORT=29080 VODAREZAZUV_HTTPS_PORT=29443
    export VODAREZAZUV_HTTPS_CLIENT_CERT_PORT=29444 VODAREZAZUV_HTTPS_EXPIRED_PORT=29445
    export VODAREZAZUV_HTTPS_WRONG_NAME_PORT=29446 VODAREZAZUV_SCRIPTED_PORT=29081
    export VODAREZAZUV_PROXY_AUTH_PORT=29128 VODAREZAZUV_PROXY_PORT=29129
    bash "$root/scripts/servers/start.sh" "$state/servers" >/dev/null
    env_file=$state/servers/servers.env
fi
env_value() { sed -n "s/^$1=//p" "$env_file"; }
DAV_ROOT=$(env_value DAV_ROOT)
DAV_URL=$(env_value DAV_URL)

mkdir -p "$state/settings"
printf '[bench]\nserver=%s\nutf8urls=1\n' "$DAV_URL" >"$state/settings/vodarezazuv.ini"

# The listing's request body (src/dav/listing.cpp): the properties its records are made of.
printf '%s\n%s\n' '<?xml version="1.0" encoding="utf-8"?>' \
    '<D:propfind xmlns:D="DAV:"><D:prop><D:resourcetype/><D:getcontentlength/><D:getlastmodified/><D:creationdate/><D:getetag/><D:lockdiscovery/></D:prop></D:propfind>' \
    >"$state/named.xml"
named=(-H 'Content-Type: text/xml; charset="utf-8"' --data-binary "@$state/named.xml")
curl_body=()
[ "${CURL_PROPS:-}" = named ] && curl_body=("${named[@]}")

# One size: creates the collection, measures, prints the figures; leaves the medians in
# curl_median and plugin_median.
measure() {
    local files=$1 iterations=$2
    local collection=bench-$files
    mkdir -p "$DAV_ROOT/$collection"
    (cd "$DAV_ROOT/$collection" && seq -f "file-%06g.txt" 1 "$files" | xargs touch)
    chown -R www-data:www-data "$DAV_ROOT/$collection"

    local url="$DAV_URL$collection/"
    curl -s -o "$state/body.xml" -X PROPFIND -H "Depth: 1" "${named[@]}" "$url"
    local body_bytes curl_body_bytes
    body_bytes=$(stat -c %s "$state/body.xml")
    curl -s -o "$state/body.xml" -X PROPFIND -H "Depth: 1" "${curl_body[@]}" "$url"
    curl_body_bytes=$(stat -c %s "$state/body.xml")
    rm -f "$state/body.xml"
    # curl and the plugin take turns, one run each, so that both see the same machine.
    local entries peak_kb
    read -r _ entries _ plugin_median _ peak_kb _ curl_median < <(
        "$host_program" "$build/vodarezazuv.so" "$state/settings" bench "$collection" "$iterations" \
            "curl -s -o /dev/null -w '%{time_total}' -X PROPFIND -H 'Depth: 1' ${curl_body[*]@Q} '$url'")
    rm -rf -- "${DAV_ROOT:?}/$collection"

    awk -v files="$files" -v entries="$entries" -v body="$body_bytes" -v curl="$curl_median" \
        -v plugin="$plugin_median" -v peak="$peak_kb" -v runs="$iterations" \
        -v curl_body="$curl_body_bytes" 'BEGIN {
        printf "collection      %d files, %d entries listed%s\n", files, entries,
               entries == files ? "" : " (INCOMPLETE)"
        printf "body            %.2f MB, %.0f bytes per entry (curl%s: %.2f MB)\n", body / 1e6,
               body / (files + 1), curl_body == body ? " the same" : "", curl_body / 1e6
        printf "curl PROPFIND   %.1f ms (median of %d runs)\n", curl * 1000, runs
        printf "plugin listing  %.1f ms (median of %d runs), %.1f us per entry\n",
               plugin * 1000, runs, plugin * 1e6 / entries
        printf "time ratio      %.2f (goal at most 1.1)\n", plugin / curl
        printf "peak memory     %.2f MB = %.2f times the body (goal at most 1 at 100,000 files)\n",
               peak * 1024 / 1e6, peak * 1024 / body
    }'
}

previous_files=0
previous_time=0
IFS=, read -r -a counts <<<"$sizes"
for files in "${counts[@]}"; do
    iterations=${iterations_given:-$((files > 100000 ? 3 : 11))}
    measure "$files" "$iterations"
    if ((previous_files > 0)); then
        awk -v a="$previous_files" -v b="$files" -v ta="$previous_time" -v tb="$plugin_median" 'BEGIN {
            printf "growth          %d to %d files (%.1f times): plugin time %.2f times (goal within %.1f)\n",
                   a, b, b / a, tb / ta, b / a * 1.1
        }'
    fi
    echo
    previous_files=$files
    previous_time=$plugin_median
done
