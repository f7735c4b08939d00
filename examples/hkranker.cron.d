# The nightly job from cron, for /etc/cron.d/hkranker (copy it there and
# change the account, the paths and the user numbers to leave out).
# cron runs each line with /bin/sh and PATH=/usr/bin:/bin, and takes the
# variables' values as written, backslash and all. The account (bbs here)
# must be able to append to the log:
#   install -o bbs -g adm -m 640 /dev/null /var/log/hkranker.log
# The history is /var/lib/hkranker/history.sqlite, in a directory the account owns:
#   install -d -o bbs -g bbs -m 750 /var/lib/hkranker
HK=C:\HK
HK_DRIVE_C=/srv/bbs
HK_STATS_DB=/var/lib/hkranker/history.sqlite

# 04:30: the 21 bulletins (user 1 left out), tonight's sample in the history,
# the boards on the web site. Progress and messages go to the log; a failure
# also to syslog.
30 4 * * *  bbs  /usr/bin/hkranker 1 >>/var/log/hkranker.log 2>&1 && /usr/bin/hkstats record >>/var/log/hkranker.log 2>&1 && /usr/bin/hkview --html --bbs -o /var/www/bbs/top10.html 2>>/var/log/hkranker.log || /usr/bin/logger -t hkranker "nightly job failed: $?"
# 04:35 on the 1st: last month's boards (MOPOST.ANS and the rest), user 1 left out.
35 4 1 * *  bbs  /usr/bin/hkstats bulletins --period month --previous 1 >>/var/log/hkranker.log 2>&1 || /usr/bin/logger -t hkstats "month's bulletins failed: $?"
