# The BMP reader alone under libFuzzer, at several boxes, with the same
# instrumentation as the rendition target.
add_executable(bmp_reader_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/bmp_reader_fuzz.cpp
  ${ORVANTE_FUZZ_PIPELINE_SOURCES})
target_include_directories(bmp_reader_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
find_package(JPEG REQUIRED)
target_link_libraries(bmp_reader_fuzz PRIVATE Qt6::Gui PkgConfig::VIPS JPEG::JPEG)
target_compile_options(bmp_reader_fuzz PRIVATE ${ORVANTE_RENDITION_FUZZ_FLAGS})
target_link_options(bmp_reader_fuzz PRIVATE ${ORVANTE_RENDITION_FUZZ_FLAGS})
add_dependencies(fuzzers bmp_reader_fuzz)
