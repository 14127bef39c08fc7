find_package(ZLIB REQUIRED)
add_executable(rendition_bench ${CMAKE_CURRENT_LIST_DIR}/rendition_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/bomb_inputs.cpp)
target_link_libraries(rendition_bench PRIVATE orvante_core benchmark::benchmark ZLIB::ZLIB)
target_compile_definitions(rendition_bench PRIVATE ORVANTE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
