# What the portable core and its tests need when neither Qt nor libvips is
# there: the two JSON libraries as headers and GoogleTest built from source.
# Cross-building, the host's /usr/include cannot go on the include path (its C
# library headers would shadow the target's), so only the two header trees
# are linked into the build tree.

set(ORVANTE_JSON_INCLUDE_SEARCH /usr/include CACHE PATH "Where nlohmann/ and rapidjson/ are found")
set(ORVANTE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")

set(json_headers ${CMAKE_BINARY_DIR}/json_headers)
file(MAKE_DIRECTORY ${json_headers})
foreach(tree nlohmann rapidjson)
  set(found ${ORVANTE_JSON_INCLUDE_SEARCH}/${tree})
  if(NOT EXISTS ${found})
    message(FATAL_ERROR "${tree} headers not found under ${ORVANTE_JSON_INCLUDE_SEARCH}")
  endif()
  if(NOT EXISTS ${json_headers}/${tree})
    file(CREATE_LINK ${found} ${json_headers}/${tree} SYMBOLIC)
  endif()
endforeach()
set(RAPIDJSON_INCLUDE_DIR ${json_headers})
add_library(orvante_json_headers INTERFACE)
target_include_directories(orvante_json_headers SYSTEM INTERFACE ${json_headers})
add_library(nlohmann_json::nlohmann_json ALIAS orvante_json_headers)

if(ORVANTE_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANTE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()

if(WIN32)
  # One self-contained program: no compiler runtime DLLs beside it under Wine
  # or on a build agent. (The whole program shares the runtime DLLs with Qt's.)
  if(ORVANTE_PORTABLE_ONLY)
    add_link_options(-static -static-libgcc -static-libstdc++)
  endif()
  # The deep-tree tests recurse further than the 1 MB default stack allows.
  add_link_options(-Wl,--stack,16777216)
  # GCC 12's -Wrestrict misreads libstdc++'s own string concatenation once it
  # is inlined at -O2 (GCC bug 105329); only the mingw-w64 build trips on it.
  add_compile_options(-Wno-restrict)
endif()
