#!/usr/bin/env bash
# A private PostgreSQL 15 server for the test suite and the benchmarks, never the machine's own:
#   pg-test-server.sh start FOLDER [--durable]   initdb into FOLDER/data (a fresh cluster unless
#                                                  --keep), start it, create the test role
#   pg-test-server.sh stop FOLDER                  stop it (the folder stays, with the server's log in FOLDER/data/server.log)
# It listens on a Unix socket only, so servers of several build folders never meet and nothing
# leaves the machine. Run as root, the server runs as the unprivileged user `nobody` (PostgreSQL
# refuses to run as root). FOLDER/host names the socket's folder (a short one under /tmp when
# FOLDER's path is too long for a socket, or when `nobody` cannot reach FOLDER). Without
# --durable the server does not flush to the disk, which the tests do not need; the benchmarks
# ask for --durable so their figures include it. --keep reuses a cluster already in FOLDER.
# The test role `vesotrek` (password "test-password", may create databases) is what the program
# logs in as; the superuser `vesotrek_admin` logs in without a password over the socket.
set -euo pipefail

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}
action=${1:?usage: pg-test-server.sh start|stop FOLDER [--durable] [--keep]}
folder=$(realpath -m "${2:?usage: pg-test-server.sh start|stop FOLDER}")
shift 2
durable=0
keep=0
for option in "$@"; do
    case $option in
        --durable) durable=1 ;;
        --keep) keep=1 ;;
        *) echo "unknown option $option" >&2; exit 2 ;;
    esac
done

as_server_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --reset-env -- "$@"
    else
        "$@"
    fi
}

data="$folder/data"
stop_server() {
    if [ -f "$data/postmaster.pid" ]; then
        as_server_user "$PGBIN/pg_ctl" stop -D "$data" -m fast -w -t 60 >/dev/null 2>&1 || true
    fi
}

case $action in
    stop)
        stop_server
        exit 0
        ;;
    start) ;;
    *) echo "unknown action $action" >&2; exit 2 ;;
esac

mkdir -p "$folder"
stop_server
if [ $keep -eq 0 ] || [ ! -f "$data/PG_VERSION" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$data"
        if ! setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- test -w "$data"; then
            # `nobody` cannot reach the build folder (a home folder closed to others): the cluster
            # lives in /tmp and the build folder points at it.
            rm -rf "$data"
            cluster=$(mktemp -d /tmp/vesotrek-pg.XXXXXX)
            chown nobody "$cluster"
            ln -s "$cluster" "$data"
        fi
    fi
    chmod 700 "$data"
    as_server_user "$PGBIN/initdb" -D "$data" -U vesotrek_admin --auth=trust -E UTF8 --locale=C.UTF-8 \
        --no-instructions >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
fi

# The socket's folder: the data folder itself when its path fits a socket's 107 bytes.
socket_dir=$(realpath "$data")
if [ ${#socket_dir} -gt 80 ]; then
    socket_dir=$(mktemp -d /tmp/vesotrek-pgsock.XXXXXX)
    [ "$(id -u)" -ne 0 ] || chown nobody "$socket_dir"
fi

cat >"$data/pg_hba.conf" <<'HBA'
local all vesotrek_admin trust
local all all scram-sha-256
HBA
settings=(-c listen_addresses= -c "unix_socket_directories=$socket_dir" -c unix_socket_permissions=0777
    -c max_connections=60 -c shared_buffers=128MB -c max_wal_size=2GB -c work_mem=16MB
    -c maintenance_work_mem=128MB -c password_encryption=scram-sha-256 -c log_min_messages=warning)
if [ $durable -eq 0 ]; then
    settings+=(-c fsync=off -c synchronous_commit=off -c full_page_writes=off)
fi
as_server_user "$PGBIN/pg_ctl" start -D "$data" -w -t 120 -l "$data/server.log" -o "${settings[*]}" >/dev/null ||
    { tail -20 "$data/server.log" >&2; exit 1; }
echo "$socket_dir" >"$folder/host"

psql=("$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$socket_dir" -U vesotrek_admin -d postgres)
"${psql[@]}" <<'SQL'
DO $$ BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vesotrek') THEN
        CREATE ROLE vesotrek LOGIN CREATEDB PASSWORD 'test-password';
    END IF;
END $$;
SQL
echo "PostgreSQL test server ready on $socket_dir"
