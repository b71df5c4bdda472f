#!/bin/sh
# Shows a result file written in report mode 2: the learned lexicon (the
# heaviest units first) and one learning curve per target of prm98.tmp.
# Usage: show_result.sh DIR
dir=${1:-.}
tr -d '\r' < "$dir/resp98.tmp" | awk -v prm="$dir/prm98.tmp" '
  BEGIN {
    # The targets are the last lines of the parameter file.
    while ((getline line < prm) > 0) { sub(/\r$/, "", line); p[++np] = line }
  }
  NR == 1 { count = $1; print "Learned lexicon (" count " units, heaviest first):"; next }
  NR <= 1 + 2 * count { if (NR % 2 == 0) unit = $0; else printf "  %-24s %s\n", unit, $1; next }
  $0 == "curves" { in_curves = 1; n = 0; print ""; print "Learning curves (mean weight over each tenth of the stream):"; next }
  in_curves { v[n++] = $1 }
  END {
    targets = n / 10
    for (t = 0; t < targets; t++) {
      printf "  %-12s", p[np - targets + 1 + t]
      for (c = 0; c < 10; c++) printf " %8s", v[t * 10 + c]
      printf "\n"
    }
  }'
