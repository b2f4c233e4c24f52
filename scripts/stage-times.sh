#!/usr/bin/env bash
# Wall time of the stages of a run. Sourced: `stage NAME COMMAND...` runs the command and adds its time
# to NAME in $VELT_STAGE_LOG, failed or not; `print_stage_times` prints each stage and the total.
: "${VELT_STAGE_LOG:=$(mktemp)}"
export VELT_STAGE_LOG

stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "$name $((SECONDS - start))" >>"$VELT_STAGE_LOG"
  return $status
}

print_stage_times() {
  awk '
    { name = $1; for (i = 2; i < NF; i++) name = name " " $i
      if (!(name in seconds)) order[n++] = name
      seconds[name] += $NF; total += $NF }
    END { print "Stage times (wall):"
          for (i = 0; i < n; i++) printf "  %-14s %3dm%02ds\n", order[i], seconds[order[i]] / 60, seconds[order[i]] % 60
          printf "  %-14s %3dm%02ds\n", "total", total / 60, total % 60 }' "$VELT_STAGE_LOG"
}
