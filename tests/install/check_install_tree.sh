#!/usr/bin/env bash
# The install tree, checked without building anything: `cmake --install` of the build into a
# temporary prefix must give the program, its help documents, the icon, a valid menu entry with
# one action per work mode, the metainfo and the copyright; the installed program must answer
# --version and --help without a display, and refuse a window without one in a single line.
# Usage: check_install_tree.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" > "$prefix/install.log" || { cat "$prefix/install.log"; fail "cmake --install"; }

for file in bin/vesotrek bin/vesotrek-scale-sim \
        share/applications/vesotrek.desktop \
        share/metainfo/ru.lintor.vesotrek.metainfo.xml \
        share/icons/hicolor/scalable/apps/vesotrek.svg \
        share/doc/vesotrek/copyright share/man/man1/vesotrek.1.gz; do
    [ -f "$prefix/$file" ] || fail "missing $file"
done
# Every page that another names is installed with the program it describes, and reads cleanly.
for page in vesotrek vesotrek-cli vesotrek-scale-sim; do
    file="$prefix/share/man/man1/$page.1.gz"
    [ -f "$file" ] || fail "missing manual page $page(1)"
    if command -v groff > /dev/null; then
        warnings=$(gzip -dc "$file" | groff -man -ww -z 2>&1) || fail "$page(1) does not format"
        [ -z "$warnings" ] || fail "$page(1): $warnings"
    fi
done
for named in $(gzip -dc "$prefix"/share/man/man1/*.1.gz | grep -o '^\.BR [a-z\\-]* (1)' | sed 's/^\.BR //; s/ (1)//; s/\\//g' | sort -u); do
    [ -f "$prefix/share/man/man1/$named.1.gz" ] || fail "a manual page names $named(1), which is not installed"
done
[ -x "$prefix/bin/vesotrek-cli" ] || fail "bin/vesotrek-cli is not installed"
for size in 16 22 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/vesotrek.png"
    [ -f "$icon" ] || fail "missing icon $size"
    file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file -b "$icon")"
done
for mode in FullStack UploadGoods DownloadJournal MakeReport UploadTask ScalesStatus UploadOperators; do
    [ -s "$prefix/share/vesotrek/help/Help$mode.html" ] || fail "missing help document Help$mode.html"
done
[ -x "$prefix/bin/vesotrek" ] || fail "bin/vesotrek is not executable"

command -v desktop-file-validate > /dev/null || fail "desktop-file-validate is not installed (scripts/setup.sh)"
desktop="$prefix/share/applications/vesotrek.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the menu entry"
# One action per work mode, each starting its mode, with a Russian name.
while IFS='|' read -r mode name; do
    grep -qx "Exec=vesotrek $mode" "$desktop" || fail "no action starts mode $mode"
    grep -qx "Name\[ru\]=$name" "$desktop" || fail "no action named $name"
done <<'MODES'
-1|Загрузка товаров
-2|Журнал взвешиваний
-3|Экспресс-отчет
-4|Загрузка заданий
-5|Статус весов
-6|Загрузка операторов
-0|Все функции
MODES
if command -v appstreamcli > /dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/ru.lintor.vesotrek.metainfo.xml" > "$prefix/appstream.log" \
        || { cat "$prefix/appstream.log"; fail "appstreamcli rejects the metainfo"; }
fi

# Without any display: --version and --help answer, a window is refused in one line.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LocalAppData="$prefix/appdata")
out=$("${nodisplay[@]}" "$prefix/bin/vesotrek" --version) || fail "--version exited $?"
[ "$(head -n1 <<< "$out")" = "vesotrek $version" ] || fail "--version printed: $out"
"${nodisplay[@]}" "$prefix/bin/vesotrek" --help | grep -q -- "-6  UploadOperators" || fail "--help lacks the work modes"
set +e
err=$("${nodisplay[@]}" "$prefix/bin/vesotrek" -2 2>&1 > /dev/null)
code=$?
set -e
[ "$code" -eq 2 ] || fail "a run without display exited $code"
[ "$(wc -l <<< "$err")" -eq 1 ] || fail "a run without display said: $err"
[ ! -e "$prefix/appdata" ] || fail "a run without display made its data folder"
"$prefix/bin/vesotrek-scale-sim" --help > /dev/null || fail "the simulated scale does not answer --help"
echo "install tree OK"
