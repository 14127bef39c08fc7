# The whole program cross-built for Windows: Qt, libvips, libjpeg-turbo and
# zlib come from the toolkit that scripts/windows_toolkit makes (its folder is
# given as ORVANTE_WINDOWS_TOOLKIT), the JSON headers and GoogleTest as in the
# portable build.

set(ORVANTE_WINDOWS_TOOLKIT "" CACHE PATH "The folder scripts/windows_toolkit printed")
if(NOT EXISTS "${ORVANTE_WINDOWS_TOOLKIT}/stamp")
  message(FATAL_ERROR "No complete Windows toolkit at '${ORVANTE_WINDOWS_TOOLKIT}': "
                      "run scripts/windows_toolkit and pass the folder it prints as -DORVANTE_WINDOWS_TOOLKIT")
endif()
set(toolkit ${ORVANTE_WINDOWS_TOOLKIT})
# Another toolkit in the same build folder: what was found in the last one
# (JPEG_LIBRARY, Qt6Core_DIR, ...) is searched for again.
if(DEFINED ORVANTE_WINDOWS_TOOLKIT_FOUND_IN AND NOT ORVANTE_WINDOWS_TOOLKIT_FOUND_IN STREQUAL toolkit)
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(name ${cached})
    string(FIND "${${name}}" "${ORVANTE_WINDOWS_TOOLKIT_FOUND_IN}/" at)
    if(NOT at EQUAL -1 AND NOT name STREQUAL "ORVANTE_WINDOWS_TOOLKIT_FOUND_IN")
      unset(${name} CACHE)
    endif()
  endforeach()
endif()
set(ORVANTE_WINDOWS_TOOLKIT_FOUND_IN ${toolkit} CACHE INTERNAL "")

include(${CMAKE_CURRENT_LIST_DIR}/portable_dependencies.cmake)

# The toolchain file searches the mingw-w64 tree only; the toolkit's prefixes
# join it. Qt's build tools (moc, rcc, uic) are the host's, of the same version.
list(APPEND CMAKE_FIND_ROOT_PATH ${toolkit}/qt ${toolkit}/jpeg ${toolkit}/zlib)
set(QT_HOST_PATH /usr CACHE PATH "")
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE host_multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${host_multiarch}/cmake CACHE PATH "")
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)

# libvips: the registry's DLL, linked directly (mingw's linker reads a DLL's
# exports), and its C++ binding compiled from the sources it ships with.
# vips-operators.cpp is included by VImage.cpp, not built on its own.
file(GLOB vips_cpp_sources ${toolkit}/vips/cplusplus/V*.cpp)
add_library(orvante_vips_cpp STATIC ${vips_cpp_sources})
target_include_directories(orvante_vips_cpp SYSTEM PUBLIC ${toolkit}/vips/include ${toolkit}/vips/include/glib-2.0)
target_link_libraries(orvante_vips_cpp PUBLIC ${toolkit}/vips/bin/libvips-42.dll)
# Not our code: its warnings are not ours to mend.
target_compile_options(orvante_vips_cpp PRIVATE -w)
add_library(PkgConfig::VIPS ALIAS orvante_vips_cpp)

# The DLLs the program loads, for running it from the build tree and for the
# package: Qt's, libvips, libjpeg-turbo's and the compiler's runtime.
set(ORVANTE_WINDOWS_RUNTIME_DLLS
  ${toolkit}/qt/bin/Qt6Core.dll ${toolkit}/qt/bin/Qt6Gui.dll ${toolkit}/qt/bin/Qt6Widgets.dll
  ${toolkit}/vips/bin/libvips-42.dll ${toolkit}/jpeg/bin/libjpeg-62.dll)
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name} OUTPUT_VARIABLE found
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    # mingw-w64 keeps winpthreads in its target tree, not the compiler's.
    set(found /usr/${ORVANTE_MINGW_TRIPLET}/lib/${name})
  endif()
  list(APPEND ORVANTE_WINDOWS_RUNTIME_DLLS ${found})
endforeach()
set(ORVANTE_WINDOWS_PLATFORM_PLUGIN ${toolkit}/qt/plugins/platforms/qwindows.dll)
# The native look of Windows 10 and 11; without it Qt falls back to its
# plain Windows style.
set(ORVANTE_WINDOWS_STYLE_PLUGIN ${toolkit}/qt/plugins/styles/qwindowsvistastyle.dll)
