#!/usr/bin/env bash
# Installs the Debian packages the project needs, when missing.
#   scripts/install-deps.sh run    what building and running the programs need
#   scripts/install-deps.sh [test] that and what every test needs (the default)
set -euo pipefail

# Building and running: compiler, Qt, Boost, ALSA, and a virtual X server
# for a machine without a display.
run_packages=(
    cmake ninja-build g++
    qt6-base-dev libboost-dev libasound2-dev
    xvfb xauth fonts-dejavu-core
)
# The tests: GoogleTest, the benchmarks, the sanitizers' runtime, the X tools
# of the end-to-end tests, valgrind, the Windows cross check, the VM stage,
# and the package check (dpkg-shlibdeps, lintian, the desktop validators, man).
test_packages=(
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xdotool x11-apps imagemagick libx11-dev valgrind
    g++-mingw-w64-x86-64-posix wine wine64
    qemu-system-x86 busybox-static kmod cpio xz-utils alsa-utils
    dpkg-dev lintian desktop-file-utils appstream man-db
)

case "${1:-test}" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    # Others may be installing at the same time: wait for their lock.
    apt_options=(-o DPkg::Lock::Timeout=600)
    "${sudo_cmd[@]}" apt-get "${apt_options[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y -qq \
        "${missing[@]}" </dev/null
fi
