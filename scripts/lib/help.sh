# Sourced by every script before it does anything: `--help` or `-h` as the
# first argument prints the script's opening comment (what it does, how long
# it takes, its options) and exits at once, building and installing nothing.
if [[ "${1:-}" == --help || "${1:-}" == -h ]]; then
    sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    exit 0
fi
