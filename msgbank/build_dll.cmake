# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DOUTPUT=MSGBANK.dll -DHEADER=... [tool paths] -P build_dll.cmake
# Builds MSGBANK.dll from messages.mc with the Win32 tool chain: windmc (8-bit
# entries), windres (COFF resources), as and ld (a linker script that keeps
# only code, exports and resources). No step writes a time stamp, so two
# builds give the same bytes. With HEADER set, also writes the header of
# symbolic names.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGV0} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Message texts end in CRLF whatever line ends the checkout gave the source.
file(READ ${SOURCE_DIR}/messages.mc text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${WORK_DIR}/messages.mc "${text}")

run(${WINDMC} -A -h ${WORK_DIR} -r ${WORK_DIR} ${WORK_DIR}/messages.mc)
run(${WINDRES} --preprocessor=${CPP} --preprocessor-arg=-DRC_INVOKED --preprocessor-arg=-D_WIN32
    -I${WORK_DIR} -I${SOURCE_DIR} -I${INCLUDE_DIR} -J rc -O coff -i ${SOURCE_DIR}/msgbank.rc -o ${WORK_DIR}/resources.o)
run(${AS} --32 -o ${WORK_DIR}/dummy.o ${SOURCE_DIR}/dummy.s)
run(${LD} -shared -e 0 --no-insert-timestamp -s -nostdlib --disable-dynamicbase -T ${SOURCE_DIR}/msgbank.ld
    -o ${WORK_DIR}/MSGBANK.dll ${WORK_DIR}/dummy.o ${WORK_DIR}/resources.o ${SOURCE_DIR}/msgbank.def)
file(COPY_FILE ${WORK_DIR}/MSGBANK.dll ${OUTPUT})

if(HEADER)
  # windmc's header, with each id spelt as an NTSTATUS constant and guarded,
  # so it can meet other headers that define the same codes.
  file(STRINGS ${WORK_DIR}/messages.h lines)
  set(out "/* Generated from msgbank/messages.mc; do not edit. The NT status codes\n   whose texts MSGBANK.dll holds. */\n#pragma once\n\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#define (STATUS_CTX_[A-Z0-9_]+) +\\(NTSTATUS\\) *0x([0-9a-fA-F]+)")
      string(TOUPPER ${CMAKE_MATCH_2} hex)
      string(APPEND out "#ifndef ${CMAKE_MATCH_1}\n#define ${CMAKE_MATCH_1} ((NTSTATUS)0x${hex}L)\n#endif\n")
    endif()
  endforeach()
  file(WRITE ${HEADER}.tmp "${out}")
  file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
  file(REMOVE ${HEADER}.tmp)
endif()
