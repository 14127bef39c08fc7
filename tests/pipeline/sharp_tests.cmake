# The decoded source behind a zoomed preview.
target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sharp_source_test.cpp)
