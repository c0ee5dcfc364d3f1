# Sourced by the bench scripts that time whole processes.

# wall and CPU (user + system) times in milliseconds of one run of a command, as "wall cpu"
time_ms() {
    local real user sys
    local TIMEFORMAT='%3R %3U %3S'
    read -r real user sys < <({ time "$@" > /dev/null; } 2>&1)
    awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN { printf "%d %d\n", r * 1000, (u + s) * 1000 }'
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
