add_executable(first_fill_bench ${CMAKE_CURRENT_LIST_DIR}/first_fill_bench.cpp)
target_link_libraries(first_fill_bench PRIVATE orvante_core benchmark::benchmark)
