# Sourced by test.sh and bootstrap.sh: the progress line that keeps a long
# step from looking like a hang.
#
#   beat START PID DESCRIBE...
#
# While process PID lives, prints every HEARTBEAT_SECONDS (default 30)
# "   ... M min S s: " and what DESCRIBE prints, with the time counted from
# START (a value of $SECONDS).
beat() {
  local start=$1 watched=$2 tick=0
  shift 2
  while sleep 1 && kill -0 "$watched" 2>/dev/null; do
    if ((++tick % ${HEARTBEAT_SECONDS:-30} == 0)); then
      echo "   ... $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s: $("$@")"
    fi
  done
}
