#!/bin/busybox sh
# The VM's first process after the initramfs: loads the modules asked for,
# runs the command with its output on the virtio port "output", reports
# "rc=N started=S ended=E" (guest uptimes) on the port "status" and powers off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root
run=$zg_run
port() { # virtio-serial port name -> its device
    for d in /sys/class/virtio-ports/*; do
        read -r name <"$d/name" 2>/dev/null
        if [ "$name" = "$1" ]; then
            echo "/dev/${d##*/}"
            return
        fi
    done
}
uptime_now() { read -r up _ </proc/uptime; echo "$up"; }
poweroff_now() {
    echo o >/proc/sysrq-trigger
    /bin/busybox sleep 10
}
# The ports appear asynchronously: wait up to 5 s.
i=0
output=$(port output)
status=$(port status)
while [ -z "$output" ] || [ -z "$status" ]; do
    i=$((i + 1))
    [ $i -le 500 ] || { echo "vm: no virtio ports" >/dev/ttyS0; poweroff_now; }
    /bin/busybox usleep 10000
    output=$(port output)
    status=$(port status)
done
finish() {
    echo "rc=$1 started=${started:-?} ended=$(uptime_now)" >"$status"
    poweroff_now
}
read -r modules <"$run/modules"
if [ -n "$modules" ]; then
    # shellcheck disable=SC2086
    modprobe -a $modules >"$output" 2>&1 || { echo "vm: modprobe $modules failed" >"$output"; finish 125; }
fi
started=$(uptime_now)
bash "$run/command" </dev/null >"$output" 2>&1
finish $?
