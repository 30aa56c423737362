# hotfix /I: a sample hotfix built in a temporary directory (a corrected
# library, a new helper and the HOTFIX.INI that names them) installed on the
# default machine and listed in full. The old library waits under an HFX name
# until `ntsys restart` deletes it; its backup copy stays in C:\WINNT\HOTFIX.
tour_fix=$(mktemp -d)
tour_sys=$NT_ROOT/drive_c/WINNT/system32
[ -f "$tour_sys/tourlib.dll" ] || printf 'tour library, version 1\n' >"$tour_sys/tourlib.dll"
printf 'tour library, version 2\n' >"$tour_fix/tourlib.dll"
printf 'tour helper, new with this hotfix\n' >"$tour_fix/tourhelp.dll"
printf '[HOTFIX]\r\nHOTFIXNAME=TOUR1\r\nDESCRIPTION=Sample hotfix of the tour\r\n%s\r\n%s\r\n' \
  'FILE=%SystemRoot%\system32\tourlib.dll /REQ' 'FILE=%SystemRoot%\system32\tourhelp.dll /NEW' \
  >"$tour_fix/HOTFIX.INI"
step cat "$tour_fix/HOTFIX.INI"
step "$bin/hotfix" /I "Z:$(printf '%s' "$tour_fix" | tr / '\\')"
step "$bin/hotfix" /L /F TOUR1
step ls "$tour_sys"
step ls -R "$NT_ROOT/drive_c/WINNT/HOTFIX"
step "$bin/ntsys" restart
step ls "$tour_sys"
step cat "$tour_sys/tourlib.dll"
rm -rf "$tour_fix"
