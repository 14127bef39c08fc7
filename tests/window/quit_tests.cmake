target_sources(orvante_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/quit_requests_test.cpp)
