# Shared helpers for the project's CMake files.

# nt_test(NAME SOURCES... [LIBS lib...])
# A GoogleTest executable registered with CTest; tests find the built
# programs, sources and build where CMake put them (compiled into the test
# kit), or through NT_BIN_DIR, NT_SOURCE_DIR and NT_BUILD_DIR when set.
function(nt_test name)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  set(srcs ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main nt_testkit)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # The fault and crash sweeps run the programs some hundreds of times, about
  # ten times slower under the sanitizers.
  if(NT_SANITIZE)
    set(timeout 1800)
  else()
    set(timeout 600)
  endif()
  # No NT_BIN_DIR, NT_SOURCE_DIR or NT_BUILD_DIR: the test kit knows where
  # this build put everything, as when a developer runs the program by hand.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()

# A fuzz build instruments every library for coverage and the sanitizers, so
# the fuzzers see into the parsers they link.
if(NT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# nt_fuzzer(NAME SOURCES... [LIBS lib...])
# A libFuzzer target, built only with NT_FUZZ=ON under clang.
function(nt_fuzzer name)
  if(NOT NT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# nt_program(TARGET): one of the programs users run. They carry the C++
# runtime inside: a process then starts without resolving a few thousand of
# libstdc++'s symbols, about half the instructions of a short run such as
# `umswitch /q`. Tests keep the shared runtime, which GoogleTest's library
# shares with them, and so do the sanitizer and fuzz builds.
function(nt_program name)
  if(NOT NT_SANITIZE AND NOT NT_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
