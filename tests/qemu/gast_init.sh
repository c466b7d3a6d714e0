#!/bin/sh
# /init of the emulated PC: loads the kernel's parallel-port drivers, runs
# ostrelctl through both real back ends against the emulated port at 0x378,
# prints one PASS or FAIL line per check and a closing result line, and
# powers off. qemu_lpt_test.sh judges the run by that line, by the bytes the
# emulated printer received and by the trace of port writes.
#
# The emulated port's status inputs are a fixed printer model: 0xD8 when
# idle (pins 10, 13 and 15 high, pin 11 low, pin 12 low). Its control
# register reads bits 6 and 7 as 1, and the kernel driver keeps control
# bit 4 to itself, so outputs are compared on bits 0 to 3.

export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
mkdir -p /tmp

bestanden=0
gescheitert=0
rc=0
out=
err=
dauer=0

# lauf CMD ARGS: runs it, keeps exit status, standard output and error.
lauf() {
  vorher=$(cut -d' ' -f1 /proc/uptime)
  "$@" >/tmp/out 2>/tmp/err
  rc=$?
  out=$(cat /tmp/out)
  err=$(cat /tmp/err)
  dauer=$(awk -v a="$vorher" -v b="$(cut -d' ' -f1 /proc/uptime)" 'BEGIN { printf "%.2f", b - a }')
}

# pruef NAME TEST ARGS: one check; on failure shows the last run.
pruef() {
  name=$1
  shift
  if "$@"; then
    bestanden=$((bestanden + 1))
    echo "PASS $name ($dauer s)"
  else
    gescheitert=$((gescheitert + 1))
    echo "FAIL $name ($dauer s)"
    echo "     exit status $rc"
    echo "$out" | sed 's/^/     out: /'
    echo "$err" | sed 's/^/     err: /'
  fi
}

enthaelt() {
  case "$1" in *"$2"*) return 0 ;; esac
  return 1
}

# The port's registers as the kernel reads them through /dev/port, behind
# the back ends' back: register data|status|control prints two hex digits;
# daten HEX writes the data register.
register() {
  case $1 in
    data) a=888 ;;
    status) a=889 ;;
    control) a=890 ;;
  esac
  dd if=/dev/port bs=1 skip=$a count=1 2>/dev/null | od -An -tx1 | tr -d ' \n' | tr a-f A-F
}
daten() {
  printf "\\$(printf %o 0x$1)" | dd of=/dev/port bs=1 seek=888 2>/dev/null
}

# --------------------------------------------------------------- kernel ----
for m in parport parport_pc ppdev; do
  insmod /lib/modules/$m.ko || echo "FAIL insmod $m"
done
lauf dmesg
pruef "kernel: parport0 is a PC-style port at 0x378" enthaelt "$out" "parport0: PC-style at 0x378"
pruef "kernel: /dev/parport0 exists" test -c /dev/parport0
echo "base-addr: $(cat /proc/sys/dev/parport/parport0/base-addr)"

lauf ostrelctl -v --address=378 inputs
pruef "auto: chooses ppdev and names the device" \
  enthaelt "$err" "ostrelctl: driver ppdev (auto): /dev/parport0 at 0x0378"

MOVE="200 -100 50 --start=400 --work=1200 --ramp=50"
IDLE_INPUTS="pin10: high
pin11: low
pin12: low
pin13: high
pin15: high
reference: active"

for b in ppdev direct; do
  case $b in
    ppdev) grund="ppdev (asked for): /dev/parport0 at 0x0378" ;;
    direct) grund="direct (asked for): port I/O permitted" ;;
  esac

  # Start, selection, inputs.
  daten A5
  pruef "$b: data register holds 0xA5 before the selection" test "$(register data)" = A5
  lauf ostrelctl -v --driver=$b --address=378 inputs
  pruef "$b: start names the driver" enthaelt "$err" "ostrelctl: driver $grund"
  pruef "$b: inputs as the printer model shows them" test "$rc" = 0 -a "$out" = "$IDLE_INPUTS"
  pruef "$b: data register reads 0 after the selection" test "$(register data)" = 00

  # A full vector move on the motion worker. Common reference input, active
  # high: pin 11 is low in the printer model, so the reference stays
  # inactive and the move runs to its end. The data bytes 0xC0 and 0x80,
  # which motion never writes, mark the move in the host's trace, where
  # every step is counted.
  daten C0
  lauf ostrelctl --driver=$b --address=378 --ref=common --active=high move $MOVE
  pruef "$b: vector move $MOVE" test "$rc" = 0 -a "$out" = "move: X=200 Y=-100 Z=50 (start 400, work 1200, ramp 50 ms)
ended: done (steps X=200 Y=-100 Z=50)"
  pruef "$b: the move leaves X+ and Z+ direction set, Y- clear, clock lines low" test "$(register data)" = 11
  daten 80

  # Reads and writes from threads started before and after the selection.
  lauf lpt_gast threads $b
  pruef "$b: thread started before the selection reads back its write" \
    enthaelt "$out" "before selection: wrote 0x15 ok, read 0x15"
  pruef "$b: thread started after the selection reads back its write" \
    enthaelt "$out" "after selection: wrote 0x2A ok, read 0x2A"

  # The four outputs in both states: "reset" sets the control bit, "set"
  # clears it; the claim leaves INIT and SELECT set (0x0C).
  for fall in "1 reset 13" "1 set 12" "14 reset 14" "14 set 12" "16 reset 12" "16 set 8" \
    "17 reset 12" "17 set 4"; do
    set -- $fall
    lauf ostrelctl --driver=$b --address=378 output $1 $2
    steuer=$(($(printf %d 0x$(register control)) & 15))
    pruef "$b: output $1 $2 gives control bits 0-3 = $3" test "$rc" = 0 -a "$steuer" = "$3"
  done

  # No port at the address.
  lauf ostrelctl --driver=$b --address=278 inputs
  pruef "$b: no port at 0x278" test "$rc" = 1
  pruef "$b: no port at 0x278 is said" enthaelt "$err" "No parallel port answers at address 0x0278."
done

lauf ostrelctl --driver=ppdev --address=278 inputs
pruef "ppdev: the message lists the ports there are" enthaelt "$err" "The system's parallel ports: /dev/parport0 at 0x0378."
lauf ostrelctl --driver=direct --address=278 inputs
pruef "direct: nothing answers at 0x278" enthaelt "$err" "All three registers from 0x0278 read 0xFF"
lauf ostrelctl --driver=direct --address=80 inputs
pruef "direct: port 0x80 refused" test "$rc" = 1
pruef "direct: port 0x80 refused as a system port" enthaelt "$err" "0x0080 lies below 0x0100"

# ---------------------------------------------- a second program at once ----
for halter in ppdev direct; do
  # A file of its own per holder: the shell may still be setting up the
  # redirection when the wait below first looks, and must not see the
  # previous holder's "held" then.
  hold=/tmp/hold-$halter
  rm -f $hold
  lpt_gast hold $halter >$hold 2>&1 &
  halter_pid=$!
  i=0
  while ! grep -q held $hold 2>/dev/null && [ $i -lt 100 ]; do
    usleep 50000
    i=$((i + 1))
  done
  pruef "$halter holds the port" grep -q held $hold
  for b in ppdev direct; do
    lauf timeout 10 ostrelctl --driver=$b --address=378 inputs
    pruef "$b while $halter holds the port: refused at once" test "$rc" = 1
    pruef "$b while $halter holds the port: says it is busy" enthaelt "$err" "/dev/parport0 is busy"
  done
  kill $halter_pid
  wait $halter_pid 2>/dev/null
done

# ------------------------------------------------------ unprivileged user ----
lauf lpt_gast as 1000 1000 -- /bin/ostrelctl --driver=ppdev --address=378 inputs
pruef "ppdev as a user: refused, no crash" test "$rc" = 1
pruef "ppdev as a user: says access is denied" enthaelt "$err" "/dev/parport0: access denied (group lp?)"
lauf lpt_gast as 1000 1000 -- /bin/ostrelctl --driver=direct --address=378 inputs
pruef "direct as a user: refused, no crash" test "$rc" = 1
pruef "direct as a user: says why" enthaelt "$err" "ioperm: Operation not permitted; needs root or CAP_SYS_RAWIO"
pruef "direct as a user: says no Linux driver started" enthaelt "$err" "ostrelctl: no Linux parallel-port driver started"

# A member of group lp needs no root.
chgrp 7 /dev/parport0
chmod 660 /dev/parport0
lauf lpt_gast as 1000 1000,7 -- /bin/ostrelctl --address=378 inputs
pruef "auto as a member of group lp: works" test "$rc" = 0 -a "$out" = "$IDLE_INPUTS"
lauf lpt_gast as 1000 1000,7 -- /bin/ostrelctl --driver=ppdev --address=378 output 14 reset
pruef "ppdev as a member of group lp: drives an output" test "$rc" = 0 -a "$(register control | cut -c2)" = E
chgrp 0 /dev/parport0
chmod 600 /dev/parport0

# --------------------------------------------------- a byte to the printer ----
lauf lpt_gast send ppdev A5
pruef "ppdev: byte 0xA5 sent" test "$rc" = 0
lauf lpt_gast send direct 5A
pruef "direct: byte 0x5A sent" test "$rc" = 0

# -------------------------------------------- direct without ppdev loaded ----
rmmod ppdev
lauf ostrelctl -v --address=378 inputs
pruef "auto without ppdev: chooses direct" \
  enthaelt "$err" "driver direct (auto): parport0 has no /dev/parport0 (is the ppdev module loaded?); port I/O permitted"
pruef "direct without ppdev: inputs" test "$rc" = 0 -a "$out" = "$IDLE_INPUTS"

# ------------------------------------------ the motion worker's policy ----
# On a PREEMPT_RT kernel the worker takes SCHED_FIFO and locks its memory;
# elsewhere (throttling on) it keeps the normal policy. latency says which
# kernel it found and what the worker got.
lauf ostrelctl --driver=sim latency --seconds=1
if [ "$(cat /sys/kernel/realtime 2>/dev/null)" = 1 ] || uname -v | grep -q PREEMPT_RT; then
  pruef "latency on a PREEMPT_RT kernel: names it" enthaelt "$out" "(PREEMPT_RT)"
  pruef "PREEMPT_RT: the motion worker runs SCHED_FIFO" enthaelt "$out" "motion worker: SCHED_FIFO 99"
  pruef "PREEMPT_RT: its memory is locked" enthaelt "$out" "memory locked"
else
  pruef "latency on a stock kernel: names it" enthaelt "$out" "(not PREEMPT_RT)"
  pruef "stock kernel, throttling on: normal scheduling" enthaelt "$out" "motion worker: normal scheduling"
fi

echo "OSTREL-GUEST-RESULT passed=$bestanden failed=$gescheitert"
sync
poweroff -f
