#!/usr/bin/env bash
# Checks the Debian packages that `make package` built: their dependencies come from the binaries,
# lintian finds no errors (its warnings and notes are printed), and apt could install them here.
# Usage: scripts/check-package.sh [BUILD_DIR]      (default: build)
set -euo pipefail
build=${1:-build}
fail() { echo "FAIL: $*" >&2; exit 1; }

shopt -s nullglob
packages=("$build"/vesotrek_*.deb "$build"/vesotrek-scale-sim_*.deb)
[ ${#packages[@]} -eq 2 ] || fail "expected vesotrek and vesotrek-scale-sim packages in $build (make package)"
main=${packages[0]}

info=$(dpkg-deb --info "$main")
echo "$info" | sed -n 's/^ Depends: /Depends: /p'
# shlibdeps found the libraries the program links, with versions.
for library in libqt6widgets6 libqt6sql6 libsqlite3-0 libxlsxwriter4 libzip4 libfreexl1; do
    echo "$info" | grep -q "^ Depends:.*$library (>= " || fail "$main does not depend on $library"
done
contents=$(dpkg-deb --contents "$main")
for file in ./usr/bin/vesotrek ./usr/share/doc/vesotrek/copyright ./usr/share/applications/vesotrek.desktop; do
    grep -q " $file\$" <<< "$contents" || fail "$main lacks $file"
done

command -v lintian > /dev/null || fail "lintian is not installed (scripts/setup.sh)"
# Errors fail the check; warnings and notes are shown for the record.
set +e
report=$(lintian --fail-on error --display-info --tag-display-limit 0 "${packages[@]}" 2>&1)
status=$?
set -e
grep -v '^running with root privileges' <<< "$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

# apt resolves every dependency from the system's sources (a dry run: nothing is installed).
if [ "$(id -u)" -eq 0 ]; then
    apt-get install -s -qq "./$main" > /dev/null || fail "apt cannot install $main"
fi
echo "package OK: ${packages[*]}"
