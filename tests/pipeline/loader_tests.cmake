target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/image_loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thumb_workers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_handover_test.cpp)
