# shellcheck shell=bash
# Sourced by the end-to-end scripts. Under a sanitizer build the programs a test starts (the
# application, the stand-ins) write their sanitizer reports to files in a folder of the test that
# outlives it, instead of to a standard error the script throws away; any report fails the test.
# A build without sanitizers ignores the options and leaves the folder empty.
#   sanitizer_reports_begin NAME   the folder is $VESSAMONT_SANITIZER_REPORTS/NAME (default: under
#                                  the working folder, which CTest makes the build's tests/e2e),
#                                  emptied; the options of every sanitizer point into it
#   sanitizer_reports_check        prints each report; status 1 when there is one

sanitizer_reports_begin() {
  sanitizer_reports="${VESSAMONT_SANITIZER_REPORTS:-$PWD/sanitizer-reports}/$1"
  rm -rf "$sanitizer_reports"
  mkdir -p "$sanitizer_reports"
  chmod 1777 "$sanitizer_reports" # programs run as another user report here too
  local option="log_path=\"$sanitizer_reports/report\""
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS }$option"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS }$option"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS }$option"
  export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS }$option"
}

sanitizer_reports_check() {
  local report found=0
  for report in "$sanitizer_reports"/report.*; do
    [ -e "$report" ] || continue
    # A file with only the "Suppressions used" table (written at exit when a suppression matched)
    # holds no finding.
    grep -qE "ERROR: [A-Za-z]+Sanitizer|runtime error:|WARNING: ThreadSanitizer" "$report" || continue
    found=1
    echo "FAIL: sanitizer report $report:"
    head -c 20000 "$report"
  done
  return "$found"
}

# Waits until no process of the given PIDs is left (each must end by itself or by a signal sent
# before); a sanitizer's exit checks take seconds under load. Status 1 when one is still there.
wait_for_exit() { # SECONDS PID…
  local deadline=$((SECONDS + $1)) pid alive
  shift
  while :; do
    alive=0
    for pid in "$@"; do
      [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ "$alive" = 0 ] && return 0
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
