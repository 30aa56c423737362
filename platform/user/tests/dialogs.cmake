nt_test(user_dialog_test ${CMAKE_CURRENT_LIST_DIR}/dialog_test.cpp ${CMAKE_CURRENT_LIST_DIR}/keyboard_test.cpp
  LIBS ntplatform)
nt_add_resources(user_dialog_test ${CMAKE_CURRENT_LIST_DIR}/test_dialog.rc)
