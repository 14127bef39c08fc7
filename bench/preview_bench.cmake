add_executable(preview_bench ${CMAKE_CURRENT_LIST_DIR}/preview_bench.cpp)
target_include_directories(preview_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(preview_bench PRIVATE orvante_core benchmark::benchmark Qt6::Test)
