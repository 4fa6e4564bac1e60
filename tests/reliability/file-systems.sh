# Real file systems for the tests that need them, sourced after common.sh:
# as root, a tmpfs, a loop image of ext4, xfs or btrfs, or bindfs over a
# tmpfs, each mounted under $work and gone when the script ends.

mounted=()
unmount_all() {
  local at
  for ((at = ${#mounted[@]} - 1; at >= 0; at--)); do
    umount "${mounted[$at]}" 2>/dev/null || umount -l "${mounted[$at]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap unmount_all EXIT

# Mounts a file system of KIND at DIR. When it cannot, prints why and
# returns 1: the caller says what is skipped. Not in a subshell: it notes
# the mount for the end.
mount_kind() {
  local kind=$1 at=$2
  mkdir -p "$at"
  if [ "$(id -u)" != 0 ]; then
    echo "mounting needs root"
    return 1
  fi
  case $kind in
  tmpfs)
    mount -t tmpfs -o size=64m tarvolt-test "$at" || { echo "no tmpfs mount" && return 1; }
    ;;
  ext4 | xfs | btrfs)
    command -v "mkfs.$kind" >/dev/null 2>&1 || { echo "no mkfs.$kind" && return 1; }
    local force=-f
    [ "$kind" != ext4 ] || force=-F
    # xfs takes no image below 300 MiB; sparse, it costs what is written.
    truncate -s 320M "$at.img"
    "mkfs.$kind" -q "$force" "$at.img" >/dev/null 2>&1 || { echo "mkfs.$kind failed" && return 1; }
    mount -o loop "$at.img" "$at" 2>/dev/null || { echo "no loop mount of $kind" && return 1; }
    ;;
  bindfs)
    command -v bindfs >/dev/null 2>&1 || { echo "no bindfs" && return 1; }
    mount_kind tmpfs "$at.below" || return 1
    bindfs "$at.below" "$at" 2>/dev/null || { echo "bindfs failed" && return 1; }
    ;;
  *) echo "no file system $kind" && return 1 ;;
  esac
  mounted+=("$at")
}

# FUSE keeps a file that is replaced while open as .fuse_hidden* until its
# last close, which it learns a moment after the process that held it has
# ended; waits up to a second for those in DIR to go.
wait_for_fuse_hidden() {
  local tries
  for ((tries = 0; tries < 20; tries++)); do
    compgen -G "$1/.fuse_hidden*" >/dev/null || return 0
    sleep 0.05
  done
}
