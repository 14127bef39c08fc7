target_sources(orvante_portable_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/folder_scan_test.cpp)
target_sources(orvante_portable_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/folder_health_test.cpp)
