#!/usr/bin/env bash
# Every script under scripts/ answers --help at once: it prints what it does,
# how long it takes and how it is called, and exits 0 without building,
# installing or running anything. The programs a script would start are
# stand-ins here that leave a mark; a mark fails the test.
#   HelpTest.sh REPOSITORY
set -uo pipefail
repository=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for program in cmake ninja ctest apt-get sudo dpkg-query make python3 git gcc g++ \
        qemu-system-x86_64 wine wine64 zip unzip socat; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/started"\nexit 1\n' "$program" "$stubs" \
        >"$stubs/$program"
    chmod +x "$stubs/$program"
done

failures=0
fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}
count=0
for script in "$repository"/scripts/*.sh; do
    name=${script#"$repository"/}
    count=$((count + 1))
    rm -f "$stubs/started"
    output=$(cd "$stubs" && PATH="$stubs:$PATH" bash "$script" --help 2>&1)
    status=$?
    [[ $status -eq 0 ]] || fail "$name" "--help exits $status"
    if [[ -f $stubs/started ]]; then
        fail "$name" "--help started $(head -n 1 "$stubs/started")"
    fi
    grep -q "$name" <<<"$output" || fail "$name" "--help shows no usage line naming $name"
    grep -Eqi '[0-9]+ (seconds?|minutes?|hours?)|takes|as long as' <<<"$output" ||
        fail "$name" "--help does not say how long it takes"
    [[ $(wc -l <<<"$output") -ge 3 ]] || fail "$name" "--help says too little: $output"
    grep -q '^#' <<<"$output" && fail "$name" "--help prints comment marks"
done
[[ $count -ge 10 ]] || fail scripts "only $count scripts found in $repository/scripts"
if [[ $failures -gt 0 ]]; then
    exit 1
fi
echo "$count scripts answer --help"
