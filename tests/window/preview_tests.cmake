target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/preview_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharp_zoom_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_selection_test.cpp)
