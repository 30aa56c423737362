# umswitch: the long-server-name switch of User Manager. The state is read,
# the switch enabled (the value written to the registry) and read again; then
# the same change refused to a token without Administrators, and the help.
step "$bin/umswitch" /q
step "$bin/umswitch" /enable
step "$bin/umswitch" /q
step "$bin/ntreg" query "HKLM\SOFTWARE\Veltra\Compatibility"
step env NT_TOKEN=restricted "$bin/umswitch" /disable
step "$bin/umswitch" /?
