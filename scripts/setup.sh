#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need (clang, its
# sanitizer and libFuzzer runtimes and llvm-symbolizer for make test-asan and make fuzz).
# Runs as root on Debian 12; does nothing when all of them are already there.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config make
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n libgl-dev qt6-charts-dev libqt6opengl6-dev
    libsimdjson-dev libxlsxwriter-dev libzip-dev libfreexl-dev libcpp-httplib-dev libsqlite3-dev libssl-dev
    iproute2 xdg-utils ccache
    desktop-file-utils appstream file dpkg-dev lintian
    clang libclang-rt-14-dev llvm-14
)

missing=()
for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
