add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
target_include_directories(window_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(window_bench PRIVATE orvante_core benchmark::benchmark Qt6::Test)
