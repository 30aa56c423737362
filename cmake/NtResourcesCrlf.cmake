# cmake -DINPUT=in -DOUTPUT=out -P NtResourcesCrlf.cmake: copies a text file with CRLF line ends.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
