# The fuzz build instruments everything it compiles, the libraries as well as
# the harnesses, so that a fault found in our code is reported where it is.
# libvips, libjpeg, libpng and Qt are the system's, uninstrumented.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVANTE_FUZZ needs clang (configure with CXX=clang++)")
endif()

# RapidJSON 1.1.0's internal stack computes null + n before its first
# allocation (internal/stack.h, Reserve); clang reports that as pointer
# overflow. It is harmless there and fixed in later RapidJSON, so that one
# check is switched off for that one header, which is reached as
# rapidjson/error/../internal/stack.h (hence the pattern).
set(ORVANTE_FUZZ_IGNORE ${CMAKE_BINARY_DIR}/fuzz_ignore.txt)
file(WRITE ${ORVANTE_FUZZ_IGNORE} "[pointer-overflow]\nsrc:*/rapidjson/*internal/stack.h\n")

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined -fsanitize-ignorelist=${ORVANTE_FUZZ_IGNORE})
add_link_options(-fsanitize=address,undefined)
