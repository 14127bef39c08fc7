target_sources(orvante_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/app_shell_test.cpp)
