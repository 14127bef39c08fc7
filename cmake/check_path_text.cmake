cmake_minimum_required(VERSION 3.25)
# Fails when a source file turns a path into text with .string(): with the
# Microsoft C++ library that throws for a name outside the ANSI code page
# (a picture named in Cyrillic or Chinese), and it is not UTF-8 there either.
# Paths become text through utf8_path (base/utf8.hpp) only.
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp)
set(found "")
foreach(f ${sources})
  file(STRINGS ${f} lines REGEX "\\.string\\(\\)")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^//")
      list(APPEND found "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "paths turned into text with .string():\n${text}")
endif()
