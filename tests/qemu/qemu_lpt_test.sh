#!/usr/bin/env bash
# The real back ends on a real Linux parallel-port driver: boots Debian's own
# kernel with parport, parport_pc and ppdev in an emulated PC whose port sits
# at 0x378, runs the checks in gast_init.sh there, and judges the run from
# outside:
#   - the guest's closing line (QEMU exits 0 whatever the guest saw),
#   - the bytes the emulated printer received: the port hands the data byte
#     to its output only when STROBE rises while INIT and SELECT are high,
#   - the trace of every write to the port.
# Prints the guest's console when anything fails.
#
#   qemu_lpt_test.sh OSTRELCTL LPT_GAST CACHE_DIR
#
# With OSTREL_QEMU_KEEP=DIR the console, trace and printer output are
# kept in DIR. With OSTREL_QEMU_KERNEL=rt the guest boots Debian's
# PREEMPT_RT kernel (linux-image-rt-amd64) instead, and the guest checks that
# the motion worker gets SCHED_FIFO with its memory locked there.
#
# Installs qemu-system-x86, busybox-static and cpio when missing. The kernel
# package is downloaded (never installed) into CACHE_DIR/<package>; only the
# kernel image and the three modules are kept.
set -euo pipefail

OSTRELCTL=$1
LPT_GAST=$2
CACHE=$3
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/scripts/packages.sh"
install_packages "${PACKAGES_EMULATION[@]}"

als_root=()
[ "$(id -u)" -ne 0 ] && als_root=(sudo)

# ---------------------------------------------------------- the kernel ----
# linux-image-amd64 depends on the current kernel package, which changes
# with security updates. (The cloud flavour has no parallel-port drivers.)
case ${OSTREL_QEMU_KERNEL:-} in
  '') flavour=amd64 ;;
  rt) flavour=rt-amd64 ;;
  *) echo "OSTREL_QEMU_KERNEL must be empty or rt, not '$OSTREL_QEMU_KERNEL'"; exit 2 ;;
esac
kernel_paket() {
  apt-cache depends "linux-image-$flavour" 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}
paket=$(kernel_paket)
if [ -z "$paket" ]; then
  "${als_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
  paket=$(kernel_paket)
fi
[ -n "$paket" ] || { echo "cannot tell the kernel package from linux-image-$flavour"; exit 1; }

kern=$CACHE/$paket
if [ ! -f "$kern/vmlinuz" ]; then
  echo "Downloading $paket (kept in $CACHE)"
  laden=$CACHE/laden.tmp
  rm -rf "$laden"
  mkdir -p "$laden/x"
  sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  # Package lists older than the mirror name a version it no longer has.
  if ! (cd "$laden" && apt-get download -qq "${sandbox[@]}" "$paket" </dev/null); then
    "${als_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
    paket=$(kernel_paket)
    (cd "$laden" && apt-get download -qq "${sandbox[@]}" "$paket" </dev/null)
  fi
  dpkg-deb --fsys-tarfile "$laden"/*.deb |
    tar -x -C "$laden/x" --wildcards './boot/vmlinuz-*' '*/parport/parport.ko*' \
      '*/parport/parport_pc.ko*' '*/char/ppdev.ko*'
  cp "$laden"/x/boot/vmlinuz-* "$laden/vmlinuz"
  for m in parport parport_pc ppdev; do
    datei=$(find "$laden/x" -name "$m.ko*")
    case $datei in
      *.ko.xz) xz -dc "$datei" >"$laden/$m.ko" ;;
      *.ko.zst) zstd -qdc "$datei" >"$laden/$m.ko" ;;
      *.ko) cp "$datei" "$laden/$m.ko" ;;
      *) echo "$m.ko not found in $paket"; exit 1 ;;
    esac
  done
  rm -rf "$laden/x" "$laden"/*.deb
  # Only the newest kernel of each flavour is kept.
  for alt in "$CACHE"/linux-image-*; do
    case $alt in
      *-rt-amd64) [ "$flavour" = rt-amd64 ] && rm -rf "$alt" ;;
      *) [ "$flavour" = amd64 ] && rm -rf "$alt" ;;
    esac
  done
  kern=$CACHE/$paket
  mv "$laden" "$kern"
fi

# ------------------------------------------------------- the initramfs ----
arbeit=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-qemu.XXXXXX")
aufraeumen() {
  if [ -n "${OSTREL_QEMU_KEEP:-}" ]; then
    mkdir -p "$OSTREL_QEMU_KEEP"
    cp "$arbeit"/*.log "$arbeit"/*.bin "$OSTREL_QEMU_KEEP"/ 2>/dev/null || true
  fi
  rm -rf "$arbeit"
}
trap aufraeumen EXIT
baum=$arbeit/root
mkdir -p "$baum"/{bin,dev,proc,sys,tmp,lib/modules}
cp /bin/busybox "$baum/bin/busybox"
for applet in $("$baum/bin/busybox" --list); do
  [ "$applet" = busybox ] || ln -s busybox "$baum/bin/$applet"
done
cp "$kern"/*.ko "$baum/lib/modules/"
cp "$ROOT/tests/qemu/gast_init.sh" "$baum/init"
chmod 755 "$baum/init"
for programm in "$OSTRELCTL" "$LPT_GAST"; do
  ziel=$baum/bin/$(basename "$programm")
  objcopy --strip-debug "$programm" "$ziel"
  # The shared libraries at the paths the program looks for them.
  for bib in $(ldd "$programm" | grep -o '/[^ ]*'); do
    mkdir -p "$baum$(dirname "$bib")"
    [ -e "$baum$bib" ] || cp -L "$bib" "$baum$bib"
  done
done
[ "$(id -u)" -eq 0 ] && mknod "$baum/dev/console" c 5 1
(cd "$baum" && find . | cpio -o -H newc --quiet) >"$arbeit/initrd.cpio"

# ------------------------------------------------------------ the run ----
# KVM only where the processor offers hardware virtualisation: a /dev/kvm
# without it (a paravirtual KVM inside a virtual machine) runs only guest
# kernels built for it, and Debian's stays silent there until the timeout.
beschleuniger=(-accel tcg)
if [ -w /dev/kvm ] && grep -qwE 'vmx|svm' /proc/cpuinfo; then
  beschleuniger=(-accel kvm -accel tcg)
fi
konsole=$arbeit/console.log
drucker=$arbeit/printer.bin
spur=$arbeit/trace.log
start=$(date +%s)
timeout 300 qemu-system-x86_64 -nodefaults -M pc -m 256M "${beschleuniger[@]}" \
  -display none -monitor none -serial "file:$konsole" -parallel "file:$drucker" \
  -trace "parallel_ioport_write,file=$spur" -no-reboot \
  -kernel "$kern/vmlinuz" -initrd "$arbeit/initrd.cpio" \
  -append "console=ttyS0 quiet panic=-1" </dev/null || echo "qemu ended with status $?"
echo "Emulated PC ran $(($(date +%s) - start)) s"

# ------------------------------------------------------- the judgement ----
fehler=()
ergebnis=$(grep -a '^OSTREL-GUEST-RESULT ' "$konsole" | tr -d '\r' || true)
if [ -z "$ergebnis" ]; then
  fehler+=("the guest printed no result line")
elif [[ ! $ergebnis =~ passed=([0-9]+)\ failed=0$ ]] || [ "${BASH_REMATCH[1]}" -lt 1 ]; then
  fehler+=("guest: $ergebnis")
fi

# Two "output 1 reset" (one per back end) strobe the byte in the data
# register, which the selection cleared; then the two bytes sent on purpose.
empfangen=$(od -An -tx1 -v "$drucker" 2>/dev/null | tr -d ' \n' || true)
if [ "$empfangen" != "0000a55a" ]; then
  fehler+=("the printer received '$empfangen', expected 00 00 a5 5a")
fi

# Every move in the trace, between the data bytes 0xC0 and 0x80 the guest
# writes around it: the rising edges of each clock line, told apart by the
# direction line as it stood at the edge. One line per move, such as
# "X=+200 Y=-100 Z=+50"; "?" marks an axis that stepped both ways.
schritte_zaehlen() {
  local zeile wert flanken alt=0 in_fahrt=0 n
  local -A plus minus
  while read -r zeile; do
    [[ $zeile =~ addr\ 0x00\ val\ 0x([0-9a-f]{2}) ]] || continue
    wert=$((16#${BASH_REMATCH[1]}))
    if [ $wert -eq $((0xC0)) ]; then
      in_fahrt=1
      plus=([X]=0 [Y]=0 [Z]=0) minus=([X]=0 [Y]=0 [Z]=0)
    elif [ $wert -eq $((0x80)) ] && [ $in_fahrt -eq 1 ]; then
      in_fahrt=0
      for n in X Y Z; do
        if [ "${minus[$n]}" -eq 0 ]; then printf '%s=+%d ' $n "${plus[$n]}"
        elif [ "${plus[$n]}" -eq 0 ]; then printf '%s=-%d ' $n "${minus[$n]}"
        else printf '%s=? ' $n; fi
      done
      echo
    elif [ $in_fahrt -eq 1 ]; then
      flanken=$((wert & ~alt))
      # Clock on D1, D3, D5; direction on the bit below each.
      for n in X:1 Y:3 Z:5; do
        ((flanken >> ${n#*:} & 1)) || continue
        if ((wert >> (${n#*:} - 1) & 1)); then plus[${n%:*}]=$((plus[${n%:*}] + 1))
        else minus[${n%:*}]=$((minus[${n%:*}] + 1)); fi
      done
    fi
    alt=$wert
  done <"$spur"
}
fahrten=$(schritte_zaehlen | tr '\n' '|')
# One move per back end, each with the steps ostrelctl was asked for.
if [ "$fahrten" != "X=+200 Y=-100 Z=+50 |X=+200 Y=-100 Z=+50 |" ]; then
  fehler+=("the trace shows these moves: '$fahrten', expected X=+200 Y=-100 Z=+50 twice")
fi

if [ ${#fehler[@]} -gt 0 ]; then
  echo "----- guest console -----"
  tr -d '\r' <"$konsole"
  echo "-------------------------"
  printf 'FAILED: %s\n' "${fehler[@]}"
  exit 1
fi
grep -a -E '^(PASS|FAIL) ' "$konsole" | tr -d '\r'
echo "$ergebnis; printer received $empfangen; steps in the trace: $fahrten"
