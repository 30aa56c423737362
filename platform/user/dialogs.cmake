# Dialogs, windows and the message loop (part of nt_user), and nt_winmain,
# the main() that calls a window program's WinMain.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NT_NCURSESW REQUIRED IMPORTED_TARGET ncursesw)

target_sources(nt_user PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api_cursors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_dialog_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_message_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_metrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/automation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_msgbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_owner.cpp)
target_link_libraries(nt_user PRIVATE PkgConfig::NT_NCURSESW nt_resource)

add_library(nt_winmain STATIC ${CMAKE_CURRENT_LIST_DIR}/winmain.cpp)
target_link_libraries(nt_winmain PUBLIC nt_core nt_resource PRIVATE nt_process)

include(${CMAKE_CURRENT_LIST_DIR}/tests/dialogs.cmake)

# libFuzzer targets (-DNT_FUZZ=ON under clang; scripts/ci.d/45-dialog-fuzz.sh).
foreach(fuzzer fuzz_dialog_template fuzz_dialog_script)
  nt_fuzzer(${fuzzer} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${fuzzer}.cpp LIBS ntplatform)
endforeach()
