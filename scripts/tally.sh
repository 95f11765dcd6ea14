# shellcheck shell=bash
# The tally of a check script, sourced by it: every check counts as passed
# or failed and leaves a line in the summary, which tally_end prints with
# the count last, "N passed, N failed", so that a run's outcome is its last
# line and the script's status.  The script defines log (its own prefix on
# standard error) and may set TALLY_WIDTH, the width of the names column,
# before sourcing this.

passed=0 failed=0
summary=()
TALLY_WIDTH=${TALLY_WIDTH:-30}

summary_line() {  # NAME ok|FAILED DETAIL
    summary+=("$(printf "%-${TALLY_WIDTH}s %-6s %s" "$1" "$2" "$3")")
}

result() {  # NAME ok|FAILED DETAIL
    if [ "$2" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    summary_line "$1" "$2" "$3"
    log "$1: $2 $3"
}

check() {  # NAME DETAIL COMMAND...: ok when COMMAND succeeds
    local name=$1 detail=$2; shift 2
    if "$@"; then result "$name" ok "$detail"; else result "$name" FAILED "$detail"; fi
}

# The summary under TITLE, then each NOTE, then the count; fails when a
# check failed.
tally_end() {  # TITLE [NOTE...]
    echo
    echo "$1:"
    shift
    printf '  %s\n' "${summary[@]}"
    [ $# -eq 0 ] || printf '  %s\n' "$@"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# Waits for the child PID, killed after SECONDS if it has not ended by
# then, and sets `status` to its exit status.  (The timer's sleep goes with
# it, and holds no pipe of the caller's open.)
wait_at_most() {  # SECONDS PID
    local pid=$2 killer
    ( trap 'kill "$nap" 2>/dev/null; exit 0' TERM
      sleep "$1" & nap=$!
      wait "$nap" && kill "$pid" 2>/dev/null ) > /dev/null 2>&1 &
    killer=$!
    status=0
    wait "$pid" || status=$?
    kill "$killer" 2>/dev/null || true
}
