target_sources(orvante_portable_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/folder_scan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parallel_walk_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_runner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_health_test.cpp)
