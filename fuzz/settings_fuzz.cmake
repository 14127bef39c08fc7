# The settings reader and writer under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer. The two sources are compiled into the target
# itself, so that they carry the same instrumentation as the harness.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVANTE_FUZZ needs clang (configure with CXX=clang++)")
endif()

# RapidJSON 1.1.0's internal stack computes null + n before its first
# allocation (internal/stack.h, Reserve); clang reports that as pointer
# overflow. It is harmless there and fixed in later RapidJSON, so that one
# check is switched off for that one header, which is reached as
# rapidjson/error/../internal/stack.h (hence the pattern).
set(ORVANTE_FUZZ_IGNORE ${CMAKE_CURRENT_BINARY_DIR}/settings_fuzz_ignore.txt)
file(WRITE ${ORVANTE_FUZZ_IGNORE} "[pointer-overflow]\nsrc:*/rapidjson/*internal/stack.h\n")
set(ORVANTE_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

add_executable(settings_reader_fuzz
  ${CMAKE_CURRENT_SOURCE_DIR}/settings_reader_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/settings_json_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/reader_stand_ins.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/settings_json_writer.cpp)
target_include_directories(settings_reader_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src ${RAPIDJSON_INCLUDE_DIR})
target_link_libraries(settings_reader_fuzz PRIVATE nlohmann_json::nlohmann_json)
target_compile_options(settings_reader_fuzz PRIVATE ${ORVANTE_FUZZ_FLAGS} -fsanitize-ignorelist=${ORVANTE_FUZZ_IGNORE})
target_link_options(settings_reader_fuzz PRIVATE ${ORVANTE_FUZZ_FLAGS})

# `cmake --build <dir> --target fuzzers` builds every fuzz target and nothing else.
if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
add_dependencies(fuzzers settings_reader_fuzz)
