# Message boxes: their own library, part of nt_user, so console programs and
# their tests need none of the dialog engine.
add_library(nt_msgbox STATIC
  ${CMAKE_CURRENT_LIST_DIR}/msgbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgbox_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgbox_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgbox_terminal.cpp)
target_link_libraries(nt_msgbox PUBLIC nt_core)
target_link_libraries(nt_user PUBLIC nt_msgbox)

add_executable(msgbox_probe ${CMAKE_CURRENT_LIST_DIR}/tests/msgbox_probe.cpp)
target_link_libraries(msgbox_probe PRIVATE nt_msgbox)
set_target_properties(msgbox_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
nt_test(user_msgbox_test ${CMAKE_CURRENT_LIST_DIR}/tests/msgbox_test.cpp LIBS nt_msgbox util)
target_compile_definitions(user_msgbox_test PRIVATE MSGBOX_PROBE="$<TARGET_FILE:msgbox_probe>")
add_dependencies(user_msgbox_test msgbox_probe)
