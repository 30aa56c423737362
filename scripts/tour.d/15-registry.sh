# ntreg: the registry of the default machine. The version values ntsys init
# wrote, a key of our own added, shown, exported in both .reg formats, deleted and
# imported back, and a write refused to a token without Administrators.
step "$bin/ntreg" query "HKLM\SOFTWARE\MICROSOFT\Windows NT\CurrentVersion"
step "$bin/ntreg" add "HKLM\SOFTWARE\Veltra\Tour" /v Greeting /d "Hello from the registry" /f
step "$bin/ntreg" add "HKLM\SOFTWARE\Veltra\Tour" /v Visits /t REG_DWORD /d 1 /f
step "$bin/ntreg" add "HKLM\SOFTWARE\Veltra\Tour" /v Paths /t REG_MULTI_SZ /d "C:\WINNT\0C:\TEMP" /f
step "$bin/ntreg" query "HKLM\SOFTWARE\Veltra\Tour"
tour_reg=$(mktemp --suffix=.reg)
step "$bin/ntreg" export "HKLM\SOFTWARE\Veltra\Tour" "$tour_reg" /y /regedit4
step cat "$tour_reg"
step "$bin/ntreg" export "HKLM\SOFTWARE\Veltra\Tour" "$tour_reg" /y
step iconv -f UTF-16 -t UTF-8 "$tour_reg"
step "$bin/ntreg" delete "HKLM\SOFTWARE\Veltra\Tour" /f
step "$bin/ntreg" import "$tour_reg"
step "$bin/ntreg" query "HKLM\SOFTWARE\Veltra\Tour" /v visits
step env NT_TOKEN=restricted "$bin/ntreg" add "HKLM\SOFTWARE\Veltra\Tour" /v Visits /t REG_DWORD /d 2 /f
step "$bin/ntreg" delete "HKLM\SOFTWARE\Veltra\Tour" /f
rm -f "$tour_reg"
