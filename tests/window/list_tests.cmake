target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/list_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_refresh_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_notify_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wheel_keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_spacing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_width_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_open_size_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_line_test.cpp)
# The close request test delivers a window-system event, which needs the
# toolkit's platform interface.
if(NOT ORVANTE_PORTABLE_ONLY)
  target_sources(orvante_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/close_request_test.cpp)
  target_link_libraries(orvante_tests PRIVATE Qt6::GuiPrivate)
endif()
