#!/usr/bin/env bash
# Runs the format check, the build, the unit, widget and end-to-end tests (`tools/check-format.sh`,
# `./dev test-here`) a second time, inside a minimal Debian 13 (trixie) root, so both Debian
# releases are proven on every run. As root.
#
#   tools/debian13.sh           reuse the root if it is there and less than a week old
#   tools/debian13.sh --fresh   make it anew first
#   tools/debian13.sh [--fresh] -- COMMAND...   run COMMAND in the tree there instead, for
#                               example: -- ctest --preset ci -R tst_rescale --output-on-failure
#
# The root lives outside the tree (PORUMIN_DEBIAN13_ROOT, /var/cache/porumin/debian13 by default):
# its files belong to root, while build/ is given back to whoever runs ./dev, and a kept root
# saves the bootstrap and the download of about 400 MB of packages (2.3 GB installed) on every
# later run. The tree is copied into /porumin inside it, where its own build/ stays between runs.
# The tests run in a network namespace of their own, so their X displays, abstract sockets and
# ports cannot meet those of tests running on the host at the same time. The phases' times are
# printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

root=${PORUMIN_DEBIAN13_ROOT:-/var/cache/porumin/debian13}
root=${root%/}
case $root in
/?*/?*) ;;
*)
    echo "PORUMIN_DEBIAN13_ROOT must be a folder of its own, two levels down at least: $root" >&2
    exit 2
    ;;
esac
suite=trixie
max_age_days=7
e2e_user=porumin-e2e

fresh=false
# Debian 13's clang-format (19) must lay the tree out as Debian 12's (14) does, or ./dev test
# would fail there.
default_command=(sh -c 'tools/check-format.sh && exec ./dev test-here')
command=("${default_command[@]}")
while [ $# -gt 0 ]; do
    case $1 in
    --fresh) fresh=true ;;
    --)
        shift
        command=("$@")
        break
        ;;
    *)
        sed -n '2,9s/^# \{0,1\}//p' "$0" >&2
        exit 2
        ;;
    esac
    shift
done
[ ${#command[@]} -gt 0 ] || command=("${default_command[@]}")

if [ "$(id -u)" -ne 0 ]; then
    echo "tools/debian13.sh needs root (chroot, mounts); run it through sudo or ./dev debian13." >&2
    exit 1
fi
for tool in debootstrap unshare ip flock rsync; do
    if ! command -v "$tool" >/dev/null; then
        echo "tools/debian13.sh needs $tool: tools/setup.sh tools/packages-debian13.txt" >&2
        exit 1
    fi
done

mkdir -p "$(dirname "$root")"
# One run at a time uses the root.
exec 9>"$root.lock"
flock 9

timings=()
phase_start=0
begin() {
    phase_start=$(date +%s)
    echo "== Debian 13: $1"
}
end() {
    timings+=("$(printf '%-10s %4d s' "$1" $(($(date +%s) - phase_start)))")
}

# The mirror the host's apt uses for Debian itself (and its security mirror), for trixie too.
mirror_of() {
    apt-get indextargets --format '$(LABEL) $(REPO_URI)' 'Created-By: Packages' |
        awk -v label="$1" '$1 == label { print $2; exit }'
}
mirror=$(mirror_of Debian)
security_mirror=$(mirror_of Debian-Security)
mirror=${mirror:-http://deb.debian.org/debian/}
security_mirror=${security_mirror:-http://deb.debian.org/debian-security/}

mounts_under() {
    awk -v root="$1" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo |
        sort -r
}

# Processes whose root is the Debian 13 root: only runs of this script (one at a time) start them.
processes_in_root() {
    local link real
    real=$(realpath -m "$root")
    for link in /proc/[0-9]*/root; do
        if [ "$(readlink "$link" 2>/dev/null)" = "$real" ]; then
            link=${link#/proc/}
            echo "${link%/root}"
        fi
    done
}

leave_nothing() {
    local pids point
    mapfile -t pids < <(processes_in_root)
    if [ ${#pids[@]} -gt 0 ]; then
        kill -TERM "${pids[@]}" 2>/dev/null || true
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            mapfile -t pids < <(processes_in_root)
            [ ${#pids[@]} -eq 0 ] && break
            sleep 0.2
        done
        [ ${#pids[@]} -gt 0 ] && kill -KILL "${pids[@]}" 2>/dev/null || true
    fi
    for point in $(mounts_under "$root"); do
        umount "$point" 2>/dev/null || umount -l "$point"
    done
}
# A run that was killed before its trap ran leaves its processes and mounts; end those first.
leave_nothing
trap leave_nothing EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stamp=$root/.porumin-root
wanted_stamp="debootstrap --variant=minbase $suite $mirror"
if $fresh || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted_stamp" ] ||
    [ -n "$(find "$stamp" -mtime +$max_age_days)" ]; then
    begin "debootstrap --variant=minbase $suite from $mirror"
    # --one-file-system: should a mount have survived, what it shows stays untouched.
    rm -rf --one-file-system "$root" "$root.new"
    debootstrap --variant=minbase "$suite" "$root.new" "$mirror" >"$root.new.log" 2>&1 || {
        tail -n 30 "$root.new.log" >&2
        exit 1
    }
    mv "$root.new.log" "$root.new/debootstrap.log"
    cat >"$root.new/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
EOF
    # The e2e user (not root) reaches the tree and the build inside.
    chmod 0755 "$root.new"
    mv "$root.new" "$root"
    echo "$wanted_stamp" >"$stamp"
    end bootstrap
fi

mount --bind /proc "$root/proc"
mount --bind /sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
# A fresh /tmp each run: no lock, socket or session folder of an earlier run.
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The tree as it stands (committed or not), with the root's own build/ kept so later runs build
# only what changed: a file is copied only when its content differs, and then gets the time of
# the copy, so the build there sees it as newer than whatever it built before.
mkdir -p "$root/porumin"
rsync -rl --checksum --delete --chmod=ugo=rwX,go-w --no-owner --no-group \
    --exclude=/build/ --exclude=/out/ --exclude=/.git --exclude=__pycache__/ \
    "$tree/" "$root/porumin/"

# In the background, so that a signal ends the run at once rather than when the command is done
# (bash runs its traps only between commands, and `wait` is one).
waiting() {
    "$@" &
    wait $!
}

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive "$@"
}

begin "packages"
waiting in_root /porumin/dev setup
end packages

# The e2e user's processes are found and ended by uid, and /proc is the host's: give it a uid and
# gid that no account of the host has and no process of the host runs as.
# Whether a uid or gid is taken in another root kept beside this one: runs in two roots at once
# must not share the e2e user's id, or each sees the other's processes as its own user's.
used_beside() {
    local file
    for file in "$(dirname "$root")"/*/etc/passwd "$(dirname "$root")"/*/etc/group; do
        case $file in "$root"/*) continue ;; esac
        awk -F: -v id="$1" '$3 == id { found = 1 } END { exit !found }' "$file" 2>/dev/null &&
            return 0
    done
    return 1
}

free_id() {
    local id
    for ((id = 60100; id < 60999; id++)); do
        if ! getent passwd "$id" >/dev/null && ! getent group "$id" >/dev/null &&
            ! in_root getent passwd "$id" >/dev/null && ! in_root getent group "$id" >/dev/null &&
            ! used_beside "$id" &&
            [ -z "$(ps -e -o uid= -o gid= | awk -v id="$id" '$1 == id || $2 == id')" ]; then
            echo "$id"
            return
        fi
    done
    echo "No free uid between 60100 and 60999 for $e2e_user" >&2
    exit 1
}
current_uid=$(in_root id -u "$e2e_user" 2>/dev/null || true)
if [ -z "$current_uid" ] || getent passwd "$current_uid" >/dev/null || used_beside "$current_uid" ||
    [ -n "$(ps -e -o uid= | awk -v id="$current_uid" '$1 == id')" ]; then
    [ -n "$current_uid" ] && in_root userdel "$e2e_user"
    in_root groupdel "$e2e_user" 2>/dev/null || true
    id=$(free_id)
    in_root groupadd --system --gid "$id" "$e2e_user"
    in_root useradd --system --uid "$id" --gid "$id" --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$e2e_user"
fi

begin "build and tests ($(in_root sh -c '. /etc/os-release && echo "$PRETTY_NAME"'))"
status=0
waiting unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" sh -c 'cd /porumin && exec "$@"' sh "${command[@]}" ||
    status=$?
end tests

# CTest's logs beside the host's build, for CI to keep.
mkdir -p build/debian13
rm -rf build/debian13/Testing
cp -r "$root/porumin/build/ci/Testing" build/debian13/ 2>/dev/null || true

echo "== Debian 13: times"
printf '   %s\n' "${timings[@]}"
if [ $status -ne 0 ]; then
    echo "== Debian 13: FAILED (exit status $status); logs in build/debian13/Testing" >&2
fi
exit $status
