target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/list_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wheel_keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_spacing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_width_test.cpp)
