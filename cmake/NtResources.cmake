# nt_add_resources(TARGET file.rc [DEPENDS file...] [INCLUDES dir...])
# Compiles a Windows resource script with GNU windres (the host cpp as its
# preprocessor, RC_INVOKED and _WIN32 defined as the Windows resource compiler
# does) into a binary .res, and links the .res bytes into TARGET as the
# program's own resources: FindResourceA(NULL, ...) and LoadStringA(NULL or
# GetModuleHandleA(NULL), ...) read them. Files the script names (icons,
# bitmaps, generated message tables) are listed after DEPENDS so a change
# rebuilds the .res; INCLUDES adds directories searched for includes and files.
#
# nt_message_compile(PREFIX file.mc OUTPUT_DIR dir [UNICODE])
# Runs windmc on a message source (its line ends made CRLF first, so texts
# end in "\r\n" whatever the checkout did to them). Sets PREFIX_RC (the .rc
# naming the binary message table) and PREFIX_HEADER (the ids) in the caller.
find_program(NT_WINDRES NAMES i686-w64-mingw32-windres windres)
find_program(NT_RC_CPP NAMES cpp)

function(nt_windres_command res rc)
  cmake_parse_arguments(W "" "" "DEPENDS;INCLUDES" ${ARGN})
  if(NOT NT_WINDRES)
    message(FATAL_ERROR "windres not found: install binutils-mingw-w64-i686 (scripts/deps)")
  endif()
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  set(includes -I${rc_dir} -I${PROJECT_SOURCE_DIR}/platform/include)
  foreach(dir ${W_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  add_custom_command(OUTPUT ${res}
    COMMAND ${NT_WINDRES} --preprocessor=${NT_RC_CPP}
            --preprocessor-arg=-DRC_INVOKED --preprocessor-arg=-D_WIN32
            --preprocessor-arg=-MD --preprocessor-arg=-MT --preprocessor-arg=${res}
            --preprocessor-arg=-MF --preprocessor-arg=${res}.d
            ${includes} -J rc -O res -i ${rc_abs} -o ${res}
    DEPENDS ${rc_abs} ${W_DEPENDS}
    DEPFILE ${res}.d
    WORKING_DIRECTORY ${rc_dir}
    COMMENT "Compiling resources ${rc}"
    VERBATIM)
endfunction()

function(nt_add_resources target rc)
  cmake_parse_arguments(R "" "" "DEPENDS;INCLUDES" ${ARGN})
  get_filename_component(base ${rc} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}.res)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}_res.cpp)
  nt_windres_command(${res} ${rc} DEPENDS ${R_DEPENDS} INCLUDES ${R_INCLUDES})
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${res} -DOUTPUT=${cpp} -P ${NT_RESOURCES_EMBED}
    DEPENDS ${res} ${NT_RESOURCES_EMBED}
    COMMENT "Embedding resources ${base}.res"
    VERBATIM)
  # The target links ntplatform (or nt_resource), which reads the bytes. The
  # generated source is the platform's, so it alone sees the platform's headers.
  set_property(SOURCE ${cpp} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/platform)
  target_sources(${target} PRIVATE ${cpp})
endfunction()

find_program(NT_WINDMC NAMES i686-w64-mingw32-windmc windmc)

function(nt_message_compile prefix mc)
  cmake_parse_arguments(M "UNICODE" "OUTPUT_DIR" "" ${ARGN})
  if(NOT NT_WINDMC)
    message(FATAL_ERROR "windmc not found: install binutils-mingw-w64-i686 (scripts/deps)")
  endif()
  get_filename_component(mc_abs ${mc} ABSOLUTE)
  get_filename_component(base ${mc} NAME_WE)
  set(crlf ${M_OUTPUT_DIR}/${base}.mc)
  set(mode -A)
  if(M_UNICODE)
    set(mode -U)
  endif()
  add_custom_command(OUTPUT ${M_OUTPUT_DIR}/${base}.rc ${M_OUTPUT_DIR}/${base}.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${M_OUTPUT_DIR}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${mc_abs} -DOUTPUT=${crlf} -P ${NT_RESOURCES_CRLF}
    COMMAND ${NT_WINDMC} ${mode} -h ${M_OUTPUT_DIR} -r ${M_OUTPUT_DIR} ${crlf}
    DEPENDS ${mc_abs} ${NT_RESOURCES_CRLF}
    COMMENT "Compiling messages ${mc}"
    VERBATIM)
  set(${prefix}_RC ${M_OUTPUT_DIR}/${base}.rc PARENT_SCOPE)
  set(${prefix}_HEADER ${M_OUTPUT_DIR}/${base}.h PARENT_SCOPE)
endfunction()

set(NT_RESOURCES_CRLF ${CMAKE_CURRENT_LIST_DIR}/NtResourcesCrlf.cmake)
set(NT_RESOURCES_EMBED ${CMAKE_CURRENT_LIST_DIR}/NtResourcesEmbed.cmake)
