target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/list_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_refresh_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_notify_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wheel_keys_test.cpp)
