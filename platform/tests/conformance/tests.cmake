# The conformance tables: one file per group of calls, each using only
# <windows.h>, GoogleTest and conformance.h. The list is read by two builds:
# platform/tests/CMakeLists.txt (the Linux suite, against the platform) and
# win/conformance/CMakeLists.txt (mingw-w64, against the Windows SDK, run
# under Wine by scripts/ci.d/72-windows-conformance.sh). A new table is one
# more line here.
set(NT_CONFORMANCE_TESTS
  headers_test.cpp
  registry_test.cpp
  system_test.cpp
  strings_test.cpp
  profile_test.cpp
  format_message_test.cpp
  resource_test.cpp
  nls_test.cpp
)
# The tables' own resources (strings, a version resource), for both builds.
set(NT_CONFORMANCE_RC conformance.rc)
