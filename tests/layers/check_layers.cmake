# Fails when a source file breaks a rule of the layering that the build
# itself cannot state. The build keeps the rest: each library has an include
# root of its own (cmake/include_root.cmake) and sees only the headers of the
# libraries it links, and a library that links no Qt finds no Qt header.
# Two rules are left to this check:
# - the display protocols' headers (X11, xcb, Wayland) lie on the system's
#   include path, where every file finds them: only desktop/ includes them;
# - a library sees the headers of the libraries that a library it links shows
#   in its interface (rt/files.h shows sys/durable.h): a file includes only
#   from its own folder and from the folders of the libraries its target
#   links itself, so that the links say what each library uses.
#   cmake -DTARGETS=<build>/tests/layers/targets.cmake -P check_layers.cmake
# (tests/layers.cmake writes TARGETS: each target's folder, its sources and
# the folders it may include from.)
cmake_minimum_required(VERSION 3.25)
include(${TARGETS})
set(failures "")
foreach(target IN LISTS TARGETS)
  foreach(source IN LISTS ${target}_SOURCES)
    file(STRINGS "${source}" includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"([^/\"]+)/" AND NOT CMAKE_MATCH_1 IN_LIST ${target}_MAY_INCLUDE)
        list(APPEND failures "${source}: ${line} (${target} does not link the library of ${CMAKE_MATCH_1}/)")
      elseif(line MATCHES "^#include <(X11/|xcb/|wayland-)" AND NOT ${target}_FOLDER STREQUAL "desktop")
        list(APPEND failures "${source}: ${line} (display protocols only in desktop/)")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against the layering:\n  ${text}")
endif()
list(LENGTH TARGETS count)
message(STATUS "layering: the sources of ${count} targets keep to their links")
