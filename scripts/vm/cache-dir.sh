#!/usr/bin/env bash
# Prints where the VM's kernel is cached: $ZG_VM_CACHE, else a folder shared
# between checkouts and kept between runs when the machine allows, else one
# inside the given build folder.
# Usage: cache-dir.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: cache-dir.sh BUILD_DIR}
if [ -n "${ZG_VM_CACHE:-}" ]; then
    echo "$ZG_VM_CACHE"
elif mkdir -p /var/cache/zelphgain-vm 2>/dev/null && [ -w /var/cache/zelphgain-vm ]; then
    echo /var/cache/zelphgain-vm
else
    echo "$build/vm-cache"
fi
