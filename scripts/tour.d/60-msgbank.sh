# msgbank: the texts of the session status codes in MSGBANK.dll, read as a
# consumer reads them (the DLL loaded as data, FormatMessage from its message
# table): the code the frame driver returns, one with an insert, and an id the
# table does not hold. Then a system error text and an NT status text.
step "$bin/ntsys" message 0xC00A0006 --module "$bin/MSGBANK.dll"
step "$bin/ntsys" message 0xC00A0001 --module "$bin/MSGBANK.dll" Tcp#7
step "$bin/ntsys" message 0xC00A0004 --module "$bin/MSGBANK.dll"
step "$bin/ntsys" message 5
step "$bin/ntsys" message 0xC0000023
