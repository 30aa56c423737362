#!/usr/bin/env bash
# The same answers on both platforms: runs the same command lines of the
# deliverables on the Linux build (a machine from `ntsys init`) and, built
# for Windows (x64 or x86), under Wine, and compares standard output and standard
# error (CRLF made LF), exit codes, the registry values they leave and the
# files they touch. Also loads pktdelim.dll into a small Windows host that
# frames and deframes a split stream, and compares MSGBANK.dll's texts
# through FormatMessage with the Linux platform's.
#
# Usage: win/compare.sh LINUX_BUILD_DIR WINDOWS_BIN_DIR
# COMPARE_GROUPS="umswitch hotfix sessdbg pktdelim msgbank" (the default)
# chooses the groups of checks.
# Prints one line per check and "N passed, N failed" last; exits 1 when any
# check failed. Needs wine and Xvfb (scripts/deps --windows).
set -uo pipefail

linux_build=$(realpath "${1:?usage: compare.sh LINUX_BUILD_DIR WINDOWS_BIN_DIR}")
win_bin=$(realpath "${2:?usage: compare.sh LINUX_BUILD_DIR WINDOWS_BIN_DIR}")
lin_bin=$linux_build/bin
for f in "$lin_bin/ntsys" "$lin_bin/ntreg" "$lin_bin/umswitch" "$lin_bin/hotfix" "$win_bin/umswitch.exe" \
         "$win_bin/hotfix.exe" "$win_bin/pdhost.exe" "$win_bin/msgtext.exe" "$win_bin/regdump.exe" \
         "$win_bin/dlgdrive.exe" "$win_bin/sessdbg.exe" "$lin_bin/sessdbg"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "compare: missing $f (build both platforms first)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veltra-compare.XXXXXX")
xvfb_pid=
prefixes=()
cleanup() {
  for p in "${prefixes[@]}"; do WINEPREFIX=$p wineserver -k >/dev/null 2>&1; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
groups=" ${COMPARE_GROUPS:-umswitch hotfix sessdbg pktdelim msgbank} "
want() { [[ $groups == *" $1 "* ]]; }
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }

# ---- Wine: the loader, a display, one prepared prefix, a copy per group ------
# The loader and the prefix of the programs' architecture (their PE machine
# type): x64 programs run by the 64-bit loader in a 64-bit prefix, x86 ones
# by the 32-bit loader (Debian's wine32) in a 32-bit prefix. Plain `wine` is
# the 32-bit loader wherever wine32 is installed, and in a 64-bit prefix it
# would write regedit's seeds into the 32-bit view of the registry, where
# the x64 programs never look.
pe_machine() {  # IMAGE: the machine field of its PE header, in hex
  local at
  at=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -t x2 -j $((at + 4)) -N 2 "$1" | tr -d ' '
}
first_program() { local p; for p; do [ -x "$p" ] && { echo "$p"; return; }; done; }
case $(pe_machine "$win_bin/umswitch.exe") in
  8664) arch=x64 prefix_arch=win64 loader=$(first_program "$(command -v wine64)" /usr/lib/wine/wine64) ;;
  014c) arch=x86 prefix_arch=win32 loader=$(first_program /usr/lib/wine/wine "$(command -v wine32)") ;;
  *) echo "compare: $win_bin/umswitch.exe is neither an x86 nor an x64 image" >&2; exit 2 ;;
esac
[ -n "$loader" ] || { echo "compare: no Wine loader for $arch programs (scripts/deps --windows)" >&2; exit 2; }
echo "compare: $arch programs, loader $loader, prefix $prefix_arch"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=$prefix_arch WINELOADER=$loader
wine() { "$loader" "$@"; }
exec 5>"$work/display"
Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

template=$work/prefix
prefixes+=("$template")
# The first program of a prefix starts Wine's background services, which
# keep every descriptor they inherit: give it none of ours.
WINEPREFIX=$template wine wineboot --init </dev/null >"$work/wineboot.log" 2>&1
WINEPREFIX=$template wineserver -w

# A copy of the prepared prefix for one group of checks, its services
# started; it becomes WINEPREFIX.
new_prefix() {
  export WINEPREFIX=$work/prefix-$1
  cp -a "$template" "$WINEPREFIX"
  prefixes+=("$WINEPREFIX")
  wine wineboot </dev/null >"$work/wineboot-$1.log" 2>&1
}

# The computer name Windows programs see, so the Linux machine gets the same.
new_prefix names
computer=$(wine cmd /c 'echo %COMPUTERNAME%' </dev/null 2>/dev/null | tr -d '\r\n')
[ -n "$computer" ] || computer=WINEBOX

# ---- running one program on both sides --------------------------------------
# Results land in $work/lin.{out,err,rc} and $work/win.{out,err,rc}.
lin_machine() {  # a fresh machine at NT_ROOT for one group
  export NT_ROOT=$work/linux-$1/$computer NT_NETWORK=$work/linux-$1
  mkdir -p "$NT_NETWORK"
  "$lin_bin/ntsys" init --computer "$computer" >/dev/null
}
lin_run() {  # PROGRAM ARGS... (current directory C:\)
  (cd "$NT_ROOT/drive_c" && TZ=UTC "$lin_bin/$@" >"$work/lin.out" 2>"$work/lin.err" </dev/null)
  echo $? >"$work/lin.rc"
}
win_run() {  # PROGRAM ARGS... (current directory C:\)
  local attempt
  for attempt in 1 2; do
    (cd "$WINEPREFIX/drive_c" && TZ=UTC wine "$win_bin/$1.exe" "${@:2}" >"$work/win.out" 2>"$work/win.err" </dev/null)
    echo $? >"$work/win.rc"
    # Exit code 1 and not a byte of output is Wine failing to start the
    # program (seen on a heavily loaded machine), never an answer of ours.
    [ "$(cat "$work/win.rc")" = 1 ] && [ ! -s "$work/win.out" ] && [ ! -s "$work/win.err" ] || return 0
    echo "  (Wine did not start $1.exe $*; attempt $attempt)"
  done
}
# Text as both sides should print it: LF line ends, Wine's system root
# spelt as the Linux machine's.
# The time of day of an install is the clock's: left out. The system's own
# text of an error code is worded by each system (ours in its own words):
# Wine's wording of the codes met here is read as ours.
normal() {
  tr -d '\r' <"$1" | sed -E 's/C:\\windows/C:\\WINNT/gI; s/ at [0-9]{2}:[0-9]{2}:[0-9]{2} by / at <time> by /
    s/^Bad network path\.$/The network path could not be found./'
}
same_run() {  # NAME: stdout, stderr and exit code of the last runs
  local what=$1 ok=1
  cmp -s <(normal "$work/lin.out") <(normal "$work/win.out") || ok=0
  cmp -s <(normal "$work/lin.err") <(normal "$work/win.err") || ok=0
  cmp -s "$work/lin.rc" "$work/win.rc" || ok=0
  if [ $ok = 1 ]; then
    pass "$what"
  else
    fail "$what"
    echo "  exit codes: linux $(cat "$work/lin.rc"), wine $(cat "$work/win.rc")"
    diff <(normal "$work/lin.out"; echo '-- stderr'; normal "$work/lin.err") \
         <(normal "$work/win.out"; echo '-- stderr'; normal "$work/win.err") | sed 's/^/  /' | head -40
  fi
}
both() {  # NAME PROGRAM ARGS...: run on both sides and compare
  local what=$1
  shift
  lin_run "$@"
  win_run "$@"
  same_run "$what"
}

# Registry: `ntreg query KEY /s` against regdump.exe, which prints the same
# format. Every value line is prefixed with its key and the lines sorted, so
# the order of values does not count (Wine's registry keeps values sorted by
# name; Windows and our platform keep them in creation order). The time of
# an install is the clock's, not the program's: it is left out.
reg_canon() {
  tr -d '\r' | sed 's/C:\\windows/C:\\WINNT/gI' |
    awk '/^$/ { next } /^    / { print key "|" $0; next } { key = $0; print key }' |
    sed -E 's/(Installed On    REG_DWORD    )0x[0-9a-f]+$/\1<time>/' | LC_ALL=C sort
}
lin_reg() { "$lin_bin/ntreg" query "$1" /s 2>/dev/null | reg_canon; echo "exit ${PIPESTATUS[0]}"; }
win_reg() { wine "$win_bin/regdump.exe" "$1" 2>/dev/null </dev/null | reg_canon; echo "exit ${PIPESTATUS[0]}"; }
same_reg() {  # NAME KEY
  if cmp -s <(lin_reg "$2") <(win_reg "$2"); then
    pass "$1"
  else
    fail "$1"
    diff <(lin_reg "$2") <(win_reg "$2") | sed 's/^/  /' | head -40
  fi
}
lin_reg_set() { "$lin_bin/ntreg" "$@" >/dev/null 2>&1; }

if want umswitch; then
# ---- umswitch -----------------------------------------------------------------
echo "== umswitch"
new_prefix umswitch
lin_machine umswitch
compat='HKLM\SOFTWARE\Veltra\Compatibility'
seed_switch() {  # fresh | one | zero | nokey
  # Wine: one .reg file, so one program start (each start of a Wine program
  # costs far more than the program's own work).
  local reg=$work/seed.reg key='HKEY_LOCAL_MACHINE\SOFTWARE\Veltra\Compatibility'
  lin_reg_set delete "$compat" /f
  printf 'REGEDIT4\r\n\r\n[-%s]\r\n\r\n' "$key" >"$reg"
  case $1 in
    fresh)
      "$lin_bin/ntreg" add "$compat" /v Seed /d 1 /f >/dev/null
      lin_reg_set delete "$compat" /v Seed /f
      printf '[%s]\r\n' "$key" >>"$reg" ;;
    one | zero)
      lin_reg_set add "$compat" /v UsrMgrAllowLongServerNames /t REG_DWORD /d "$([ "$1" = one ] && echo 1 || echo 0)" /f
      printf '[%s]\r\n"UsrMgrAllowLongServerNames"=dword:0000000%s\r\n' "$key" "$([ "$1" = one ] && echo 1 || echo 0)" >>"$reg" ;;
    nokey) ;;
  esac
  (cd "$work" && wine regedit /s seed.reg </dev/null >/dev/null 2>&1)
}
while read -r seed args; do
  [ -z "$seed" ] && continue
  seed_switch "$seed"
  # shellcheck disable=SC2086
  both "umswitch $args (registry: $seed)" umswitch $args
  same_reg "umswitch $args (registry: $seed): the value afterwards" "$compat"
done <<'EOF'
fresh
one /q
zero /q
fresh /q
nokey /q
fresh /enable
nokey /enable
one /disable
zero /enable
one /Q
fresh -q
fresh /?
fresh /x
fresh /q /enable
fresh /enable /disable
fresh server
fresh /qq
EOF

fi

if want hotfix; then
# ---- hotfix -------------------------------------------------------------------
echo "== hotfix"
new_prefix hotfix
lin_machine hotfix
version='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
archive="$version\\HOTFIX"
# The same system on both sides: NT 4.0 build 1381, no service pack, no
# hotfix installed (a new Wine prefix records one of its own).
printf '%s\r\n' REGEDIT4 '' '[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion]' \
  '"CurrentVersion"="4.0"' '"CurrentBuildNumber"="1381"' '"CSDVersion"=-' '' \
  '[-HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HOTFIX]' >"$work/seed.reg"
(cd "$work" && wine regedit /s seed.reg </dev/null >/dev/null 2>&1)

# An executable image of SIZE bytes linked at STAMP (hex), as the tests make them.
pe_image() {  # FILE STAMP SIZE
  local le
  head -c "$3" /dev/zero >"$1"
  printf 'MZ' | dd of="$1" conv=notrunc status=none
  printf '\x80' | dd of="$1" bs=1 seek=60 conv=notrunc status=none
  le=$(printf '%08x' "$((16#$2))" | sed -E 's/(..)(..)(..)(..)/\\x\4\\x\3\\x\2\\x\1/')
  printf "PE\\0\\0\\x4c\\x01\\x01\\x00$le" | dd of="$1" bs=1 seek=128 conv=notrunc status=none
}
put_both() {  # C:-RELATIVE-DIR NAME MAKER ARGS... (the Windows directory as WINNT)
  local dir=$1 name=$2 maker=$3
  shift 3
  local lin=$NT_ROOT/drive_c/$dir win=$WINEPREFIX/drive_c/${dir/WINNT/windows}
  mkdir -p "$lin" "$win"
  "$maker" "$lin/$name" "$@"
  cp "$lin/$name" "$win/$name"
}
text_file() { printf '%s' "$2" >"$1"; }
ini_file() { local f=$1; shift; { printf '[HOTFIX]\r\n'; printf '%s\r\n' "$@"; } >"$f"; }

put_both WINNT/system32 srv.dll pe_image 33000000 1500
put_both WINNT/system32 plain.txt text_file "plain text, old"
put_both FIX1 srv.dll pe_image 34000000 1600
put_both FIX1 new.dll pe_image 34000001 700
put_both FIX1 plain.txt text_file "plain text, new and longer"
put_both FIX1 HOTFIX.INI ini_file "HOTFIXNAME=fix1" "DESCRIPTION=Corrects the server service" \
  'FILE=%SystemRoot%\system32\srv.dll /REQ' 'FILE=%SystemRoot%\system32\new.dll /NEW' 'FILE=%SystemRoot%\system32\plain.txt'
put_both FIX2 srv.dll pe_image 35000000 1700
put_both FIX2 HOTFIX.INI ini_file "HOTFIXNAME=fix2" "DESCRIPTION=Corrects the server service again" \
  'FILE=%SystemRoot%\system32\srv.dll /REQ'
put_both BAD HOTFIX.INI ini_file "DESCRIPTION=no name"
# A fix written on a Western European server: its HOTFIX.INI is text of code
# page 1252 (Wine's prefix and the Linux machine are both 1252), with a
# description and a file name outside ASCII; the host names of the files are
# UTF-8 on both sides (prüf.dll).
put_both WINNT/system32 $'pr\xC3\xBCf.dll' pe_image 33000002 900
put_both FIX3 $'pr\xC3\xBCf.dll' pe_image 34000002 950
put_both FIX3 HOTFIX.INI ini_file "HOTFIXNAME=fix3" $'DESCRIPTION=Correctif pour le syst\xE8me fran\xE7ais' \
  $'FILE=%SystemRoot%\\system32\\pr\xFCf.dll /REQ'

# The files a step leaves: name and checksum below the system and backup
# directories, without the HFX temporary names (chosen by the system).
files_of() {  # ROOT (the drive_c directory) WINDOWS-DIRECTORY-NAME
  (cd "$1/$2" 2>/dev/null && find system32/srv.dll system32/new.dll system32/plain.txt $'system32/pr\xC3\xBCf.dll' HOTFIX \
     -type f 2>/dev/null |
     grep -v '/HFX[^/]*$' | sort | xargs -r md5sum)
}
same_files() {
  if cmp -s <(files_of "$NT_ROOT/drive_c" WINNT) <(files_of "$WINEPREFIX/drive_c" windows); then
    pass "$1: the same files"
  else
    fail "$1: the same files"
    diff <(files_of "$NT_ROOT/drive_c" WINNT) <(files_of "$WINEPREFIX/drive_c" windows) | sed 's/^/  /'
  fi
}
hotfix_step() {  # NAME ARGS...: run, then compare the archive and the files
  both "hotfix $*" hotfix "${@:2}"
  same_reg "hotfix $*: the archive afterwards" "$archive"
  same_files "hotfix $*"
}
hotfix_step help /?
hotfix_step "list, empty archive" /L
hotfix_step "install" /I 'C:\FIX1'
hotfix_step "list" /L
hotfix_step "list, full" /L /F
hotfix_step "list, level 2" /L /F:2
hotfix_step "list one hotfix" /L fix1
hotfix_step "verify" /V
hotfix_step "install again" /I 'C:\FIX1'
hotfix_step "install the next fix" /I 'C:\FIX2'
hotfix_step "replace" /REPLACE:fix2 fix1
hotfix_step "list after replace" /L /F
hotfix_step "remove the next fix" /R fix2
hotfix_step "remove an unknown fix" /R nofix
hotfix_step "install from a missing directory" /I 'C:\NOPE'
hotfix_step "install without a name" /I 'C:\BAD'
hotfix_step "invalid qualifier" /INS
hotfix_step "two commands" /L /V
hotfix_step "list of a server that does not exist" /L '\\NOSERVER'
hotfix_step "reset" /QFEUPD
hotfix_step "list after reset" /L
hotfix_step "install a fix written in code page 1252" /I 'C:\FIX3'
hotfix_step "list it, full (1252 bytes)" /L /F
hotfix_step "verify it" /V
hotfix_step "remove it" /R fix3

fi

if want sessdbg; then
# ---- sessdbg's dialog ------------------------------------------------------------
# The same clicks on both sides: on Linux through the headless dialog's
# script, under Wine through dlgdrive.exe, which sends the messages the
# controls themselves send. Compared: the exit code and the registry values
# the dialog writes.
echo "== sessdbg"
new_prefix sessdbg
lin_machine sessdbg
veltra='HKLM\System\CurrentControlSet\Control\Veltra'
session='HKLM\System\CurrentControlSet\Control\Session Manager'
seed_sessdbg() {
  local v='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Veltra'
  "$lin_bin/ntreg" delete "$veltra" /f >/dev/null 2>&1
  for ws in Console 'TCP#1' 'TCP#2'; do "$lin_bin/ntreg" add "$veltra\\WinStations\\$ws" /f >/dev/null; done
  "$lin_bin/ntreg" add "$veltra\\WinStations\\TCP#1" /v Execute /t REG_MULTI_SZ /d 'ntsd -d' /f >/dev/null
  "$lin_bin/ntreg" add "$session" /v GlobalFlag /t REG_DWORD /d 2 /f >/dev/null
  printf '%s\r\n' REGEDIT4 '' "[-$v]" "[$v\\WinStations\\Console]" "[$v\\WinStations\\TCP#1]" \
    '"Execute"=hex(7):6e,74,73,64,20,2d,64,00,00' "[$v\\WinStations\\TCP#2]" \
    '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager]' '"GlobalFlag"=dword:00000002' \
    >"$work/seed.reg"
  (cd "$work" && wine regedit /s seed.reg </dev/null >/dev/null 2>&1)
}
global_flag() { grep -i 'GlobalFlag' || true; }
while read -r script; do
  [ -z "$script" ] && continue
  seed_sessdbg
  lin_script=$(echo "$script" | sed -E 's/select:([0-9]+):/click:\1:/g')
  (cd "$NT_ROOT/drive_c" && NT_DIALOG_SCRIPT="$lin_script" "$lin_bin/sessdbg" </dev/null >/dev/null 2>&1
   echo "exit code $?" >"$work/lin.out")
  # shellcheck disable=SC2086
  (cd "$WINEPREFIX/drive_c" && wine "$win_bin/dlgdrive.exe" "$win_bin/sessdbg.exe" $script </dev/null \
     >"$work/win.out" 2>/dev/null)
  echo 0 >"$work/lin.rc"; echo 0 >"$work/win.rc"; : >"$work/lin.err"; : >"$work/win.err"
  same_run "sessdbg $script"
  same_reg "sessdbg $script: the Veltra key afterwards" "$veltra"
  if cmp -s <(lin_reg "$session" | global_flag) <(win_reg "$session" | global_flag); then
    pass "sessdbg $script: GlobalFlag afterwards"
  else
    fail "sessdbg $script: GlobalFlag afterwards"
    diff <(lin_reg "$session" | global_flag) <(win_reg "$session" | global_flag) | sed 's/^/  /'
  fi
done <<'EOF'
click:1
select:104:TCP#1 click:1
select:104:Console click:105 click:1
select:104:TCP#1 click:106 click:115 click:1
click:114 click:1
click:114 click:114 click:1
EOF

fi

if want pktdelim; then
# ---- pktdelim.dll in a Windows host -------------------------------------------
echo "== pktdelim"
(cd "$win_bin" && wine pdhost.exe pktdelim.dll </dev/null >"$work/pdhost.out" 2>&1)
rc=$?
tr -d '\r' <"$work/pdhost.out" | grep -v '^ok: ' | grep -v ' passed, ' | sed 's/^/  /'
if [ $rc = 0 ] && tail -n1 "$work/pdhost.out" | tr -d '\r' | grep -q ' 0 failed$'; then
  pass "pktdelim.dll frames and deframes a split stream ($(tail -n1 "$work/pdhost.out" | tr -d '\r'))"
else
  fail "pktdelim.dll frames and deframes a split stream (exit $rc)"
fi

fi

if want msgbank; then
# ---- MSGBANK.dll through FormatMessage ------------------------------------------
echo "== msgbank"
header=$linux_build/generated/msgbank/msgbank.h
codes=$(sed -n 's/^#define STATUS_CTX_[A-Z0-9_]* ((NTSTATUS)\(0x[0-9A-F]*\)L)$/\1/p' "$header")
[ -n "$codes" ] || fail "the status codes of $header"
# One Windows program for all codes (each start of a Wine program is slow);
# "[CODE]" lines separate the texts. 0xC00A0002 gets an insert; 0xC00A0099
# has no text. A missing text is compared as missing: the wording of each
# tool's failure is its own.
items=()
for code in $codes 0xC00A0099; do
  inserts=()
  [ "$code" = 0xC00A0002 ] && inserts=(ICA-tcp#7)
  items+=("$code${inserts[*]:+,${inserts[*]}}")
  echo "[$code]"
  "$lin_bin/ntsys" message "$code" --module "$win_bin/MSGBANK.dll" "${inserts[@]}" 2>/dev/null || echo "(no text)"
done >"$work/msg.lin"
(cd "$win_bin" && wine msgtext.exe MSGBANK.dll "${items[@]}" </dev/null 2>/dev/null | tr -d '\r' >"$work/msg.win")
for code in $codes 0xC00A0099; do
  text_of() { awk -v head="[$code]" '/^\[/ { on = ($0 == head); next } on' "$1"; }
  # Every code of the header has a text; the made-up one has none.
  expected_missing=$([ "$code" = 0xC00A0099 ] && echo yes || echo no)
  missing=$([ "$(text_of "$work/msg.lin")" = "(no text)" ] && echo yes || echo no)
  if [ "$missing" = "$expected_missing" ] && cmp -s <(text_of "$work/msg.lin") <(text_of "$work/msg.win"); then
    pass "MSGBANK.dll text of $code"
  else
    fail "MSGBANK.dll text of $code"
    diff <(text_of "$work/msg.lin") <(text_of "$work/msg.win") | sed 's/^/  /'
  fi
done
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
