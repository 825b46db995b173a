#!/usr/bin/env bash
# Starts the other WebDAV servers that users meet, for the interop tests, all on 127.0.0.1
# and each with Basic authentication and a seeded tree of its own below /dav/:
#   - nginx (nginx-light) with its dav module and the dav-ext module (PROPFIND, LOCK);
#   - lighttpd with mod_webdav and its SQLite property and lock database;
#   - rclone serve webdav over a local folder;
#   - SabreDAV (Debian's php-sabre-dav) under PHP's built-in server, with scripts/servers/
#     sabredav_server.php.
# Apache, the reference, is the one of start.sh. Writes <state>/interop.env (KEY=value
# lines) for the tests, and a watchdog that stops it all after VODAREZAZUV_SERVERS_LIFETIME
# seconds (default 3600) if stop.sh is never run. stop.sh STATE_DIR stops these servers too.
#
# Usage: start-interop.sh STATE_DIR. A previous run in the same state directory is stopped
# first. Ports come from VODAREZAZUV_NGINX_PORT, VODAREZAZUV_LIGHTTPD_PORT,
# VODAREZAZUV_RCLONE_PORT and VODAREZAZUV_SABREDAV_PORT.
set -euo pipefail
umask 022

if [ $# -ne 1 ]; then
    echo "usage: $0 STATE_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd -P)
# shellcheck source=common.sh
source "$here/common.sh"

state=$(absolute_dir "$1")
nginx_port=${VODAREZAZUV_NGINX_PORT:-18180}
lighttpd_port=${VODAREZAZUV_LIGHTTPD_PORT:-18181}
rclone_port=${VODAREZAZUV_RCLONE_PORT:-18182}
sabredav_port=${VODAREZAZUV_SABREDAV_PORT:-18183}
lifetime=${VODAREZAZUV_SERVERS_LIFETIME:-3600}
host=127.0.0.1
servers=(nginx lighttpd rclone sabredav)

user=interopuser
password=interop-Secret-4
realm="vodarezazuv interop"
# Seeded files carry this modification time, as in start.sh.
seed_mtime=2021-03-04T05:06:07Z

nginx_modules=/usr/lib/nginx/modules
lighttpd_modules=/usr/lib/lighttpd
sabre=/usr/share/php/Sabre/autoload.php
# A missing server fails the start, and with it every test of the fixture: none is skipped.
missing=()
for tool in nginx lighttpd rclone php openssl curl setpriv; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -f "$nginx_modules/ngx_http_dav_ext_module.so" ] || missing+=("nginx's dav-ext module")
[ -f "$lighttpd_modules/mod_webdav.so" ] || missing+=("lighttpd's mod_webdav")
[ -f "$sabre" ] || missing+=("SabreDAV")
if ((${#missing[@]})); then
    echo "start-interop.sh: missing: ${missing[*]}; run scripts/install-deps.sh" >&2
    exit 1
fi

fail() {
    trap - ERR
    echo "start-interop.sh: $*" >&2
    stop_all "$state"
    exit 1
}
trap 'fail "a command failed at line $LINENO"' ERR

# --- A clean state directory ---------------------------------------------------------------
stop_all "$state"
for sub in "${STATE_SUBDIRS[@]}"; do
    rm -rf -- "${state:?}/$sub"
done
rm -f -- "$state/interop.env"
mkdir -p "$state/conf" "$state/logs" "$state/run"
conf=$state/conf logs=$state/logs run=$state/run

ports=("$nginx_port" "$lighttpd_port" "$rclone_port" "$sabredav_port")
if [ "$(printf '%s\n' "${ports[@]}" | sort -u | wc -l)" -ne ${#ports[@]} ]; then
    fail "two servers were given the same port: ${ports[*]}"
fi
for port in "${ports[@]}"; do
    if (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
        fail "port $port on $host is in use (a run in another state directory?);" \
            "stop it or choose other ports with VODAREZAZUV_*_PORT"
    fi
done

# Every server runs as www-data when we are root (nginx and lighttpd drop to it themselves,
# rclone and PHP are started as it). Their trees, lock databases, temporary folders and the
# password file live below www, in a folder below /tmp when www-data cannot enter the state
# directory.
as_root=0
[ "$(id -u)" -eq 0 ] && as_root=1
www=$state/www
as_www=()
if ((as_root)); then
    id www-data >/dev/null 2>&1 || fail "there is no user www-data"
    as_www=(setpriv --reuid=www-data --regid=www-data --init-groups --)
    if ! runuser -u www-data -- test -x "$state" 2>/dev/null; then
        www=$(mktemp -d /tmp/vodarezazuv-www.XXXXXX)
        chmod 755 "$www"
        echo "$www" >"$run/www.path"
        echo "start-interop.sh: www-data cannot enter $state; the trees are in $www"
    fi
fi
mkdir -p "$www/auth" "$www/locks" "$www/temp" "$www/sabredav"

# --- The trees -----------------------------------------------------------------------------
# Each server serves <www>/<server>/dav below the URL path /dav/. The names are those of
# start.sh's tree that matter for escaping: blanks, umlauts, "%" and "#".
python=/usr/bin/python3
[ -x "$python" ] || python=python3
seed() { # folder
    mkdir -p "$1"
    (
        cd "$1"
        printf 'Hello from the vodarezazuv test server.\n' >small.txt
        : >empty.txt
        # Byte i is i % 251, as in start.sh.
        "$python" -c 'import sys; sys.stdout.buffer.write((bytes(range(251)) * 4178)[:1048576])' \
            >one-mib.bin
        printf 'spaces\n' >"name with spaces.txt"
        printf 'umlauts\n' >"Grüße aus Köln – Übermaß.txt"
        printf 'percent\n' >"100% sure.txt"
        printf 'hash\n' >"#hash and % both.txt"
        mkdir -p nested/deeper "Ordner mit Ä" empty-collection
        printf 'inner\n' >"nested/inner file.txt"
        printf 'leaf\n' >nested/deeper/leaf.txt
        printf 'äöü\n' >"Ordner mit Ä/Datei ß.txt"
        find . -mindepth 1 -exec touch -h -d "$seed_mtime" {} +
    )
    touch -d "$seed_mtime" "$1"
}
for name in "${servers[@]}"; do
    seed "$www/$name/dav"
done
seed "$www/sabredav/nc"

# --- Users and ownership -------------------------------------------------------------------
htpasswd -bcm "$www/auth/interop.htpasswd" "$user" "$password" 2>/dev/null
if ((as_root)); then
    chown -R www-data:www-data "${servers[@]/#/$www/}" "$www/locks" "$www/temp"
    chown -R root:www-data "$www/auth"
    chmod 750 "$www/auth"
    chmod 640 "$www/auth"/*
fi

# --- nginx ---------------------------------------------------------------------------------
nginx_user=
((as_root)) && nginx_user="user www-data www-data;"
cat >"$conf/nginx.conf" <<EOF
# Written by scripts/servers/start-interop.sh; rewritten by every start.
load_module $nginx_modules/ngx_http_dav_ext_module.so;
daemon off;
master_process on;
worker_processes 1;
$nginx_user
pid $run/nginx-master.pid;
error_log $logs/nginx-error.log warn;
events {
    worker_connections 128;
}
http {
    # As Apache's log in start.sh: method, path, status, request Content-Length, bytes in and
    # out, user and the request line.
    log_format dav '\$time_iso8601 \$request_method "\$uri" \$status length=\$http_content_length in=\$request_length out=\$bytes_sent user="\$remote_user" destination="\$http_destination" request="\$request"';
    access_log $logs/nginx-access.log dav;
    client_body_temp_path $www/temp/nginx-body;
    proxy_temp_path $www/temp/nginx-proxy;
    fastcgi_temp_path $www/temp/nginx-fastcgi;
    uwsgi_temp_path $www/temp/nginx-uwsgi;
    scgi_temp_path $www/temp/nginx-scgi;
    types_hash_bucket_size 64;
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    keepalive_requests 1000;
    dav_ext_lock_zone zone=interop:1m;
    server {
        listen $host:$nginx_port;
        server_name $host;
        root $www/nginx;
        location /dav/ {
            dav_methods PUT DELETE MKCOL COPY MOVE;
            dav_ext_methods PROPFIND OPTIONS LOCK UNLOCK;
            dav_ext_lock zone=interop;
            dav_access user:rw group:rw all:r;
            create_full_put_path on;
            client_max_body_size 0;
            auth_basic "$realm";
            auth_basic_user_file $www/auth/interop.htpasswd;
        }
    }
}
EOF
nginx -t -c "$conf/nginx.conf" -e "$logs/nginx-error.log" >"$logs/nginx-configtest.log" 2>&1 || {
    cat "$logs/nginx-configtest.log" >&2
    fail "the nginx configuration is not valid"
}
setsid nginx -c "$conf/nginx.conf" -e "$logs/nginx-error.log" </dev/null \
    >>"$logs/nginx-stderr.log" 2>&1 &
echo $! >"$run/nginx.pid"

# --- lighttpd ------------------------------------------------------------------------------
lighttpd_user=
((as_root)) && lighttpd_user=$'server.username = "www-data"\nserver.groupname = "www-data"'
# lighttpd opens its logs and its property and lock database after it has become www-data:
# they exist before, owned by that user (the logs beside the trees when www-data cannot
# enter the state directory).
lighttpd_logs=$logs
[ "$www" = "$state/www" ] || lighttpd_logs=$www/logs
mkdir -p "$lighttpd_logs"
: >"$lighttpd_logs/lighttpd-error.log"
: >"$lighttpd_logs/lighttpd-access.log"
: >"$www/locks/lighttpd.sqlite"
if ((as_root)); then
    chown www-data:www-data "$www/locks/lighttpd.sqlite" "$lighttpd_logs/lighttpd-error.log" \
        "$lighttpd_logs/lighttpd-access.log"
fi
cat >"$conf/lighttpd.conf" <<EOF
# Written by scripts/servers/start-interop.sh; rewritten by every start.
server.modules = ("mod_auth", "mod_authn_file", "mod_webdav", "mod_accesslog")
server.bind = "$host"
server.port = $lighttpd_port
server.document-root = "$www/lighttpd"
server.pid-file = "$run/lighttpd-server.pid"
server.errorlog = "$lighttpd_logs/lighttpd-error.log"
server.upload-dirs = ("$www/temp")
$lighttpd_user
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
accesslog.filename = "$lighttpd_logs/lighttpd-access.log"
accesslog.format = "%{%Y-%m-%dT%H:%M:%S}t %m \"%U\" %>s length=%{Content-Length}i in=%I out=%O user=\"%u\" destination=\"%{Destination}i\" request=\"%r\""
auth.backend = "htpasswd"
auth.backend.htpasswd.userfile = "$www/auth/interop.htpasswd"
\$HTTP["url"] =~ "^/dav(/|\$)" {
    webdav.activate = "enable"
    webdav.is-readonly = "disable"
    webdav.sqlite-db-name = "$www/locks/lighttpd.sqlite"
    auth.require = ("" => ("method" => "basic", "realm" => "$realm", "require" => "valid-user"))
}
EOF
lighttpd -tt -f "$conf/lighttpd.conf" >"$logs/lighttpd-configtest.log" 2>&1 || {
    cat "$logs/lighttpd-configtest.log" >&2
    fail "the lighttpd configuration is not valid"
}
setsid lighttpd -D -f "$conf/lighttpd.conf" </dev/null >>"$logs/lighttpd-stderr.log" 2>&1 &
echo $! >"$run/lighttpd.pid"

# --- rclone --------------------------------------------------------------------------------
# No configuration of its own (a local folder needs no remote); its caches stay below www.
# Listings are never cached, so what a test puts on the disk is listed at once.
: >"$www/temp/rclone.conf"
((as_root)) && chown www-data:www-data "$www/temp/rclone.conf"
setsid env HOME="$www/temp" XDG_CACHE_HOME="$www/temp" "${as_www[@]}" \
    rclone serve webdav "$www/rclone/dav" --addr "$host:$rclone_port" --baseurl /dav \
    --user "$user" --pass "$password" --realm "$realm" --config "$www/temp/rclone.conf" \
    --dir-cache-time 0s --poll-interval 0 --log-level INFO </dev/null \
    >>"$logs/rclone.log" 2>&1 &
echo $! >"$run/rclone.pid"

# --- SabreDAV ------------------------------------------------------------------------------
# PHP's built-in server runs scripts/servers/sabredav_server.php for every request; four
# workers answer requests at the same time (each test holds its own connections).
# Below /nc/ the same server keeps a second tree as Nextcloud does for modification times
# (X-OC-Mtime, PROPPATCH of lastmodified: sabredav_nextcloud_plugin.php).
cp -- "$here/sabredav_server.php" "$www/sabredav/server.php"
cp -- "$here/sabredav_nextcloud_plugin.php" "$www/sabredav/nextcloud_plugin.php"
chmod 644 "$www/sabredav/server.php" "$www/sabredav/nextcloud_plugin.php"
setsid env SABREDAV_ROOT="$www/sabredav/dav" SABREDAV_LOCKS="$www/locks/sabredav.locks" \
    SABREDAV_NC_ROOT="$www/sabredav/nc" \
    SABREDAV_USER="$user" SABREDAV_PASSWORD="$password" SABREDAV_REALM="$realm" \
    PHP_CLI_SERVER_WORKERS=4 "${as_www[@]}" \
    php -d log_errors=1 -d display_errors=0 -d error_reporting=24575 \
    -S "$host:$sabredav_port" -t "$www/sabredav" "$www/sabredav/server.php" </dev/null \
    >>"$logs/sabredav.log" 2>&1 &
echo $! >"$run/sabredav.pid"

# --- Watchdog ------------------------------------------------------------------------------
setsid bash -c 'sleep "$2"; VODAREZAZUV_SERVERS_WATCHDOG=1 exec bash "$3" "$1"' \
    "$run/watchdog" "$state" "$lifetime" "$here/stop.sh" </dev/null >>"$logs/watchdog.log" 2>&1 &
echo $! >"$run/watchdog.pid"

# --- Wait until everything answers (at most 20 s) -----------------------------------------
deadline=$((SECONDS + 20))
answers_401() { # url: the server is up and asks for the password
    local code
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 -X PROPFIND -H 'Depth: 0' "$1") ||
        true
    [ "$code" = 401 ]
}
for name in "${servers[@]}"; do
    port_var=${name}_port
    url="http://$host:${!port_var}/dav/"
    pid=$(cat -- "$run/$name.pid")
    until answers_401 "$url"; do
        if ((SECONDS >= deadline)) || ! running "$pid"; then
            for log in "$logs/$name"*.log "$lighttpd_logs/$name"*.log; do
                [ -s "$log" ] && { echo "--- $log" >&2; tail -n 30 -- "$log" >&2; }
            done
            fail "$name does not ask for a password at $url"
        fi
        sleep 0.1
    done
done

# --- The env file --------------------------------------------------------------------------
# One KEY=value per line, the value being the rest of the line, unquoted. Per server:
# URL, port, user, password, the folder on disk behind the URL and the logs.
env_file=$state/interop.env
{
    echo "STATE_DIR=$state"
    echo "HOST=$host"
    echo "SEED_MTIME=$seed_mtime"
    echo "INTEROP_SERVERS=${servers[*]}"
    for name in "${servers[@]}"; do
        key=${name^^}
        port_var=${name}_port
        echo "${key}_URL=http://$host:${!port_var}/dav/"
        echo "${key}_PORT=${!port_var}"
        echo "${key}_USER=$user"
        echo "${key}_PASSWORD=$password"
        echo "${key}_ROOT=$www/$name/dav"
    done
    echo "NGINX_LOG=$logs/nginx-access.log"
    echo "NGINX_ERROR_LOG=$logs/nginx-error.log"
    echo "LIGHTTPD_LOG=$lighttpd_logs/lighttpd-access.log"
    echo "LIGHTTPD_ERROR_LOG=$lighttpd_logs/lighttpd-error.log"
    echo "RCLONE_LOG=$logs/rclone.log"
    echo "RCLONE_ERROR_LOG=$logs/rclone.log"
    echo "SABREDAV_LOG=$logs/sabredav.log"
    echo "SABREDAV_ERROR_LOG=$logs/sabredav.log"
    # SabreDAV's second tree, which keeps files' modification times as Nextcloud does.
    echo "NEXTCLOUDLIKE_URL=http://$host:$sabredav_port/nc/"
    echo "NEXTCLOUDLIKE_PORT=$sabredav_port"
    echo "NEXTCLOUDLIKE_USER=$user"
    echo "NEXTCLOUDLIKE_PASSWORD=$password"
    echo "NEXTCLOUDLIKE_ROOT=$www/sabredav/nc"
    echo "NEXTCLOUDLIKE_LOG=$logs/sabredav.log"
} >"$env_file.tmp"
mv -- "$env_file.tmp" "$env_file"
echo "Interop servers running; see $env_file"
