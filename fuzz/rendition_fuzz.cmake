# make_rendition under libFuzzer with AddressSanitizer and UndefinedBehavior-
# Sanitizer. The rendition sources are compiled into the target so that they
# carry the same instrumentation as the harness; libvips, libjpeg, libpng and
# Qt are the system's, uninstrumented.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVANTE_FUZZ needs clang (configure with CXX=clang++)")
endif()
set(ORVANTE_RENDITION_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined)

# One list for every pipeline fuzz target, so a source a reader starts to
# need is added once.
set(ORVANTE_FUZZ_PIPELINE_SOURCES
  ${CMAKE_SOURCE_DIR}/src/pipeline/rendition_name.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/fit_size.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/image_library.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/image_decode.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/regular_file.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/exif_free_source.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/decode_budget.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/bmp_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/jpeg_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/sequential_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/file_time.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/make_rendition.cpp
  ${CMAKE_SOURCE_DIR}/src/pipeline/rendition_image.cpp)

add_executable(make_rendition_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/make_rendition_fuzz.cpp
  ${ORVANTE_FUZZ_PIPELINE_SOURCES})
target_include_directories(make_rendition_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
find_package(JPEG REQUIRED)
target_link_libraries(make_rendition_fuzz PRIVATE Qt6::Gui PkgConfig::VIPS JPEG::JPEG)
target_compile_options(make_rendition_fuzz PRIVATE ${ORVANTE_RENDITION_FUZZ_FLAGS})
target_link_options(make_rendition_fuzz PRIVATE ${ORVANTE_RENDITION_FUZZ_FLAGS})

if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
add_dependencies(fuzzers make_rendition_fuzz)
