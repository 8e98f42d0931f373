#!/bin/sh
# Nightly job of a shop: download yesterday's journals of the scales ticked for download (work
# mode 2's data folder) and save the operator, goods and express reports and the journal into a
# folder of that day. Run by cron or by the systemd timer beside this script.
#
#   vesotrek-nightly.sh [FOLDER]     FOLDER: where the day folders go (default ~/Vesotrek/reports)
#   VESOTREK_DAY=2024-03-05 vesotrek-nightly.sh    the same for another day (a missed night)
#   VESOTREK_CLI=/path/to/vesotrek-cli             the tool, when it is not on PATH
#
# Exit code: the tool's own (see vesotrek-cli --help). 1 = some scales did not answer but the
# reports of the others were saved; 3 = the window was open in work mode 2, nothing was done;
# 4 = no scale answered (the journal of the last download is kept) or a report failed.
# The tool writes its summaries on standard output and only trouble on standard error: send
# standard output to a log file and cron mails only what went wrong.
set -u
cli=${VESOTREK_CLI:-vesotrek-cli}
out=${1:-$HOME/Vesotrek/reports}
day=${VESOTREK_DAY:-$(date -d yesterday +%F)}
next=$(date -d "$day + 1 day" +%F) || exit 2
from="$day 00:00:00"
to="$next 00:00:00"
dir="$out/$day"
mkdir -p "$dir" || exit 4

"$cli" download --from "$from" --to "$to"
result=$?
# Locked or failed: nothing to report on. Some scales failing: report on the others.
[ "$result" -le 1 ] || exit "$result"

"$cli" report operators --from "$from" --to "$to" --output "$dir/Отчет по операторам.xlsx" || result=4
"$cli" report goods --from "$from" --to "$to" --output "$dir/Отчет по товарам.xlsx" || result=4
"$cli" report express --output "$dir/Экспресс-отчет.xlsx" || result=4
"$cli" export journal --from "$from" --to "$to" --output "$dir/Журнал взвешиваний.xlsx" || result=4
"$cli" export journal --output "$dir/Журнал взвешиваний.json" || result=4
exit "$result"
