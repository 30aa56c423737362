#!/usr/bin/env bash
# The Windows build: both architectures built with mingw-w64, static checks
# of every image (PE machine type, imports, exports) with objdump, and the
# comparison with the Linux build under Wine (win/compare.sh): x64 in a
# 64-bit prefix and, where the kernel runs 32-bit programs, x86 in a 32-bit
# prefix (Debian's wine32, installed here); elsewhere the x86 part says it
# skipped. Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/../.."
stage_start=$SECONDS
step_start=$SECONDS
took() { echo "windows: $1 took $((SECONDS - step_start)) s"; step_start=$SECONDS; }

# Can this kernel run 32-bit programs? A minimal i386 ELF program that exits 0.
probe=$(mktemp)
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x00\x00\x00\x00\xcd\x80' >"$probe"
chmod +x "$probe"
if "$probe" 2>/dev/null; then runs_x86=yes; else runs_x86=no; fi
rm -f "$probe"

scripts/deps --windows
[ $runs_x86 = yes ] && scripts/deps --wine32
took "package check and install"
scripts/build-windows >/dev/null
took "build (x86 and x64)"

failures=0
check() {  # DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# What objdump says of an image: its format, entry point, DLLs and the
# names it imports and exports.
format_of() { x86_64-w64-mingw32-objdump -f "$1" | sed -n 's/.*file format //p'; }
entry_of() { x86_64-w64-mingw32-objdump -p "$1" | awk '/^AddressOfEntryPoint/ { print $2 }'; }
dlls_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' '; }
imports_from() {  # IMAGE DLL
  x86_64-w64-mingw32-objdump -p "$1" | awk -v dll="$2" '
    /^\tDLL Name: / { inside = (toupper($3) == toupper(dll)); next }
    inside && /^\t[0-9a-f]+\t +[0-9]+ / { print $3 }
    inside && /^$/ { inside = 0 }' | sort | tr '\n' ' '
}
exports_of() {
  x86_64-w64-mingw32-objdump -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^\t\[ *[0-9]+\] / { print $NF; next } on { on = 0 }' | sort | tr '\n' ' '
}
system_dlls="ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL NTDLL.DLL USER32.DLL"
only_system_dlls() { local d; for d in $(dlls_of "$1"); do [[ " $system_dlls SESSAPI.DLL " == *" $d "* ]] || return 1; done; }
is() { [ "$1" = "$2" ]; }

for arch in x86 x64; do
  bin=build/windows/$arch/bin
  [ $arch = x86 ] && format=pei-i386 || format=pei-x86-64
  for f in hotfix.exe umswitch.exe sessdbg.exe pktdelim.dll SESSAPI.dll HOSTRT.dll; do
    check "$arch $f is a $format image" is "$(format_of "$bin/$f")" "$format"
  done
  check "$arch MSGBANK.dll is the i386 resource-only image" is "$(format_of "$bin/MSGBANK.dll")" pei-i386
  check "$arch MSGBANK.dll imports nothing" is "$(dlls_of "$bin/MSGBANK.dll")" ""
  check "$arch MSGBANK.dll exports DummyEntryPoint" is "$(exports_of "$bin/MSGBANK.dll")" "DummyEntryPoint "
  check "$arch pktdelim.dll imports HOSTRT.dll only" is "$(dlls_of "$bin/pktdelim.dll")" "HOSTRT.DLL "
  check "$arch pktdelim.dll imports MemoryAllocate and MemoryFree" \
    is "$(imports_from "$bin/pktdelim.dll" HOSTRT.dll)" "MemoryAllocate MemoryFree "
  check "$arch pktdelim.dll exports PdLoad and PdUnload only" is "$(exports_of "$bin/pktdelim.dll")" "PdLoad PdUnload "
  check "$arch pktdelim.dll has no entry point" is "$((16#$(entry_of "$bin/pktdelim.dll")))" 0
  check "$arch sessdbg.exe imports WinStationEnumerateA from SESSAPI.dll" \
    is "$(imports_from "$bin/sessdbg.exe" SESSAPI.dll)" "WinStationEnumerateA "
  check "$arch SESSAPI.dll exports WinStationEnumerateA" is "$(exports_of "$bin/SESSAPI.dll")" "WinStationEnumerateA "
  check "$arch HOSTRT.dll exports MemoryAllocate and MemoryFree" \
    is "$(exports_of "$bin/HOSTRT.dll")" "MemoryAllocate MemoryFree "
  for f in hotfix.exe umswitch.exe sessdbg.exe; do
    check "$arch $f imports system DLLs only (no tool chain DLL)" only_system_dlls "$bin/$f"
  done
done
cmp -s build/windows/x86/bin/MSGBANK.dll build/bin/MSGBANK.dll 2>/dev/null &&
  echo "ok: MSGBANK.dll of the Windows build is byte-identical to the Linux build's" ||
  { [ -f build/bin/MSGBANK.dll ] && { echo "FAILED: MSGBANK.dll differs between the builds"; failures=$((failures + 1)); }; }
took "static checks"

# The Linux side of the comparison.
ninja -C build ntsys ntreg hotfix umswitch sessdbg msgbank >/dev/null
took "Linux programs of the comparison"
# Both architectures at once, each with its own display and prefixes; their
# reports follow one another.
compare_dir=$(mktemp -d)
archs=(x64)
if [ $runs_x86 = yes ]; then
  archs+=(x86)
else
  echo "windows: skipped running the x86 build: this kernel cannot run 32-bit programs (static checks only)"
fi
for arch in "${archs[@]}"; do
  (win/compare.sh build "build/windows/$arch/bin" >"$compare_dir/$arch.log" 2>&1; echo $? >"$compare_dir/$arch.rc") &
done
wait
compare_status=0
for arch in "${archs[@]}"; do
  echo "== comparison under Wine ($arch)"
  cat "$compare_dir/$arch.log"
  [ "$(cat "$compare_dir/$arch.rc")" = 0 ] || compare_status=1
done
rm -rf "$compare_dir"
took "comparison under Wine (${archs[*]})"
echo "windows: the stage took $((SECONDS - stage_start)) s"
[ $failures = 0 ] && [ $compare_status = 0 ]
