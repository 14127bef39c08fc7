target_sources(orvante_portable_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shell_test_support.hpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_layer_tests.cpp)
target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shell_test_support.hpp
  ${CMAKE_CURRENT_LIST_DIR}/file_actions_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_actions_tests.cpp)
