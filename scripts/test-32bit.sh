#!/usr/bin/env bash
# Runs every test program of the 32-bit release build (build/windows-x86) in a
# real 32-bit Windows process: wine32 in a Debian i386 root, booted whole by
# qemu-system-x86_64 (software emulation) on Debian's amd64 kernel, since
# this machine's kernel runs no 32-bit code. Fails unless every program
# reports its tests passed. Takes about 5 minutes warm, 8 to 15 cold (the
# root and the wine prefix are made once). Build first with
# scripts/build.sh windows-x86.
#   scripts/test-32bit.sh
#   RECONNECT_GUEST_STALL_SECONDS=N  a guest silent this long is stopped (300)
#
# Built once and cached under build/guest32/: the kernel with the few
# modules the guest loads, the i386 root with wine32 (root.cpio, about
# 1.5 GB) and the wine prefix made inside the guest (prefix.cpio). Each run
# packs the current test programs and /init into a small cpio appended to
# them.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

# A guest that prints nothing for this long is taken as hung (s); the guest
# shows every test as it starts and ends, and the longest takes about 40 s.
stall_limit=${RECONNECT_GUEST_STALL_SECONDS:-300}

scripts/setup.sh qemu-system-x86 debootstrap busybox-static cpio

guest=$PWD/build/guest32
tree=$PWD/build/windows-x86
mkdir -p "$guest"
started=$SECONDS

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
        -o APT::Sandbox::User=root "$@"
}

# The kernel and the virtio modules for the disk the wine prefix leaves by.
modules=(virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk)
if [ ! -f "$guest/vmlinuz" ]; then
    echo "== 32-bit guest: fetching Debian's amd64 kernel"
    apt_get update -qq
    package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
    work=$(mktemp -d)
    (cd "$work" && apt_get download -qq "$package")
    dpkg-deb -x "$work"/*.deb "$work/unpacked"
    rm -rf "$guest/modules"
    mkdir -p "$guest/modules"
    for module in "${modules[@]}"; do
        find "$work/unpacked/lib/modules" -name "$module.ko" -exec cp {} "$guest/modules/" \;
    done
    cp "$work"/unpacked/boot/vmlinuz-* "$guest/vmlinuz.new"
    rm -rf "$work"
    mv "$guest/vmlinuz.new" "$guest/vmlinuz"
fi

# What an interrupted debootstrap left mounted inside the root, so that it
# can be removed.
unmount_under() {
    awk -v dir="$1/" 'index($2, dir) == 1 {print $2}' /proc/mounts | sort -r |
        while read -r mounted; do umount -l "$mounted"; done
}

# debootstrap's first stage fetches the minimal i386 system and wine32 with
# everything it depends on, and unpacks the base. The rest is unpacked here
# instead of by its second stage and dpkg: those run i386 programs, which
# this kernel cannot, and under qemu-i386 they take a quarter of an hour.
# What their maintainer scripts do that wine needs (the user list, the
# library cache) is done here and by /init.
if [ ! -f "$guest/root.cpio" ]; then
    echo "== 32-bit guest: building the i386 root with wine32 (cached in build/guest32)"
    root=$guest/root
    unmount_under "$root"
    rm -rf "$root"
    sources=/etc/apt/sources.list.d/debian.sources
    mirror=$(awk '/^URIs:/ {print $2; exit}' "$sources" 2>/dev/null || true)
    mirror=${mirror:-http://deb.debian.org/debian}
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    debootstrap --arch=i386 --variant=minbase --foreign --include=wine,wine32,libz-mingw-w64 \
        "$suite" "$root" "$mirror" >/dev/null
    for deb in "$root"/var/cache/apt/archives/*.deb; do
        dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$root"
    done
    # libwine's own step: zlib1.dll from the MinGW build of zlib, marked as
    # one of wine's built-in DLLs (user32 needs it).
    zlib=$root/usr/i686-w64-mingw32/lib/zlib1.dll
    {
        head -c 64 "$zlib"
        printf 'Wine builtin DLL\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
        tail -c +97 "$zlib"
    } >"$root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
    cp "$root/usr/share/base-passwd/passwd.master" "$root/etc/passwd"
    cp "$root/usr/share/base-passwd/group.master" "$root/etc/group"
    rm -rf "$root/proc" "$root/sys" "$root/dev"
    mkdir -p "$root/proc" "$root/sys" "$root/dev"
    # What neither wine nor the tests read: the packages, documentation,
    # translations.
    rm -rf "$root"/var/cache/apt/* "$root"/var/lib/apt/lists/* "$root"/debootstrap \
        "$root"/usr/share/doc "$root"/usr/share/man "$root"/usr/share/info \
        "$root"/usr/share/locale "$root"/usr/share/i18n
    (cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$guest/root.cpio.new"
    rm -rf "$root"
    mv "$guest/root.cpio.new" "$guest/root.cpio"
    echo "== 32-bit guest: root built after $((SECONDS - started)) s," \
        "$(($(stat -c %s "$guest/root.cpio") / 1048576)) MiB"
fi

echo "== 32-bit guest: building the release flavour's test programs"
scripts/build.sh windows-x86 >/dev/null
mapfile -t programs <"$tree/tests/test-programs.txt"
if [ ${#programs[@]} -eq 0 ]; then
    echo "no i686 test programs in $tree" >&2
    exit 1
fi

# The run's own files: the test programs and what they load, at the same
# absolute path they were built with (the tests name the module and the hook
# library by it), the modules, a static busybox and /init.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
mkdir -p "$files/$tree" "$files/guest"
(cd "$tree" && find . -path ./CMakeFiles -prune -o \
    \( -name '*.exe' -o -name '*.dll' -o -name '*.rav' \) -print0 |
    cpio --null -pdm --quiet "$files/$tree")
cp "$guest"/modules/*.ko /bin/busybox "$files/guest/"
{
    echo '#!/guest/busybox sh'
    echo 'set -u'
    echo 'bb=/guest/busybox'
    echo "tree='$tree'"
    echo "modules='${modules[*]}'"
    echo "programs='${programs[*]}'"
    cat <<'EOF'
$bb mount -t proc proc /proc
$bb mount -t sysfs sys /sys
$bb mount -t devtmpfs dev /dev
$bb mkdir -p /dev/pts /dev/shm /tmp
$bb mount -t devpts devpts /dev/pts
$bb mount -t tmpfs tmpfs /dev/shm
# /tmp stays the initramfs's own: the build tree may lie under it (a clone
# in /tmp), and a fresh tmpfs there would hide it.
$bb ip link set lo up
export PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/root WINEPREFIX=/root/.wine
# A UTF-8 locale, as on a player's desktop: wine spells the Windows names
# of files in it, so that a folder named in any script can be made.
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LANG=C.UTF-8
# The library cache that libc-bin's trigger would have made.
ldconfig
echo "GUEST up after $($bb cut -d' ' -f1 /proc/uptime) s"
if [ ! -d /root/.wine ]; then
    # The prefix leaves on the disk the host attached, as a tar stream.
    # Minutes under emulation: the prefix's growth is shown as progress.
    WINEDEBUG=err+all wineboot-stable -i &
    booting=$!
    shown=
    while $bb kill -0 $booting 2>/dev/null; do
        $bb sleep 15
        size=$($bb du -s /root/.wine 2>/dev/null | $bb cut -f1)
        [ "$size" = "$shown" ] || echo "GUEST making the wine prefix: $size KiB"
        shown=$size
    done
    wineserver-stable -w
    for module in $modules; do $bb insmod /guest/$module.ko; done
    if $bb tar -cf /dev/vda -C / root/.wine && $bb sync; then
        echo "GUEST prefix made after $($bb cut -d' ' -f1 /proc/uptime) s"
    fi
fi
# The kernel's lines for sockets with local port 6119 (17E7 in its table).
port_sockets() {
    $bb awk '$2 == "0100007F:17E7"' /proc/net/tcp
}
# Waits up to N fifths of a second for no such socket; says how long when it
# had to.
port_free_within() {
    tries=0
    while [ $tries -lt $1 ] && [ -n "$(port_sockets)" ]; do
        $bb sleep 0.2
        tries=$((tries + 1))
    done
    [ $tries -eq 0 ] || echo "GUEST port 6119 held for $((tries / 5)) s before $name"
    [ $tries -lt $1 ]
}
wineserver-stable -p
wine-stable cmd /c exit
echo "GUEST wine up after $($bb cut -d' ' -f1 /proc/uptime) s"
for program in $programs; do
    name=${program##*/}
    # A program before may have left the module's end of a game's
    # connection (local port 6119, 17E7 in the kernel's table) in TIME_WAIT
    # for a minute, where the module closed first: an exclusive listener, as
    # the module's, cannot bind past it (on Windows as under wine). The
    # module retries every 5 s and the tests wait for it; here each program
    # starts with the port free, as a player's next game does a minute on.
    # The game's ends in TIME_WAIT hold nothing. Up to 70 s.
    port_free_within 350 || {
        # Past any TIME_WAIT only a process still there, or wine's server for
        # one that has ended, holds the port: shown, and a new server frees
        # what the old one held.
        port_sockets | $bb sed 's/^/GUEST still held: /'
        for inode in $(port_sockets | $bb awk '{ print $10 }'); do
            for fd in /proc/[0-9]*/fd/*; do
                [ "$($bb readlink "$fd")" != "socket:[$inode]" ] ||
                    echo "GUEST socket $inode open in $fd: $($bb tr '\0' ' ' <"${fd%/fd/*}/cmdline")"
            done
        done
        wineserver-stable -k
        wineserver-stable -p
        wine-stable cmd /c exit
        port_free_within 350 || echo "GUEST port 6119 still held before $name"
    }
    echo "GUEST start $name"
    cd "${program%/*}"
    begin=$($bb date +%s)
    { wine-stable "$program"; echo $? >/tmp/status; } 2>&1 | $bb tee /tmp/output
    end=$($bb date +%s)
    passed=$($bb tr -d '\r' </tmp/output | $bb sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
    echo "GUEST result $name status=$(cat /tmp/status) passed=${passed:-0} seconds=$((end - begin))"
done
echo "GUEST finished after $($bb cut -d' ' -f1 /proc/uptime) s"
$bb poweroff -f
EOF
} >"$files/init"
chmod +x "$files/init"
(cd "$files" && find . -print0 | cpio --null -o -H newc --quiet) >"$guest/run.cpio"

# The kernel unpacks each cpio in turn: the root, the prefix, this run.
boot=$guest/boot.cpio
disk=()
if [ -f "$guest/prefix.cpio" ]; then
    cat "$guest/root.cpio" "$guest/prefix.cpio" "$guest/run.cpio" >"$boot"
else
    cat "$guest/root.cpio" "$guest/run.cpio" >"$boot"
    rm -f "$guest/prefix.img"
    truncate -s 2G "$guest/prefix.img"
    disk=(-drive "file=$guest/prefix.img,format=raw,if=virtio")
fi

echo "== 32-bit guest: booting (2 emulated CPUs, no KVM)"
log=$guest/serial.log
: >"$log"
boot_started=$SECONDS
qemu-system-x86_64 -m 6144 -smp 2 -display none -monitor none -serial "file:$log" \
    -no-reboot -nic none -kernel "$guest/vmlinuz" -initrd "$boot" \
    -append "console=ttyS0 rdinit=/init quiet panic=-1" "${disk[@]}" &
qemu=$!
last_size=-1
quiet_since=$SECONDS
while kill -0 "$qemu" 2>/dev/null; do
    size=$(stat -c %s "$log")
    if [ "$size" != "$last_size" ]; then
        last_size=$size
        quiet_since=$SECONDS
    elif [ $((SECONDS - quiet_since)) -ge "$stall_limit" ]; then
        echo "the guest printed nothing for $stall_limit s: stopped" >&2
        kill "$qemu"
        break
    fi
    sleep 2
done
wait "$qemu" || true
rm -f "$boot"
boot_seconds=$((SECONDS - boot_started))

if [ ${#disk[@]} -gt 0 ] && grep -q '^GUEST prefix made' "$log"; then
    prefix=$(mktemp -d)
    tar -xf "$guest/prefix.img" -C "$prefix"
    (cd "$prefix" && find . -print0 | cpio --null -o -H newc --quiet) >"$guest/prefix.cpio"
    rm -rf "$prefix" "$guest/prefix.img"
fi

tr -d '\r' <"$log" | grep '^GUEST ' | grep -v '^GUEST start' || true
failed=0
printf '%-45s %8s %8s  %s\n' program tests seconds result
for program in "${programs[@]}"; do
    name=${program##*/}
    line=$(tr -d '\r' <"$log" | grep "^GUEST result $name " || true)
    status=$(sed -n 's/.* status=\([0-9]*\).*/\1/p' <<<"$line")
    passed=$(sed -n 's/.* passed=\([0-9]*\).*/\1/p' <<<"$line")
    seconds=$(sed -n 's/.* seconds=\([0-9]*\).*/\1/p' <<<"$line")
    result=passed
    if [ -z "$line" ]; then
        result="NO RESULT"
    elif [ "$status" != 0 ] || [ "${passed:-0}" -eq 0 ]; then
        result="FAILED (exit status $status)"
    fi
    [ "$result" = passed ] || failed=1
    printf '%-45s %8s %8s  %s\n' "$name" "${passed:--}" "${seconds:--}" "$result"
done
echo "== 32-bit guest: $boot_seconds s from boot to power-off, $((SECONDS - started)) s in all"
if [ "$failed" -ne 0 ]; then
    echo "== 32-bit run FAILED; the guest's serial output is in $log; its last lines:" >&2
    tr -d '\r' <"$log" | tail -n 40 >&2
    exit 1
fi
echo "== 32-bit run: every i686 test program passed"
