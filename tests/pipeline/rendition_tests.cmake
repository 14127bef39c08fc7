# Rendition cache: names, fit, decode, encode, and reading renditions back.
target_sources(orvante_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lru_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rendition_name_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_size_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/make_rendition_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rendition_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_faults_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exif_free_source_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode_budget_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_reader_test.cpp)
