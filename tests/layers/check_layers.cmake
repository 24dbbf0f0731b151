# Fails when a source file includes from a folder its layer may not use. Each
# folder is a library; a rule names the folders below it that its files may
# include from (besides its own), and whether it may use Qt and X11.
#   cmake -DROOT=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(folders sys lz avi rt platform progress pickers transfer terminal app)
# folder | may include from | Qt and X11
set(rules
  "sys||no"
  "lz|sys|no"
  "avi|sys|no"
  "rt|sys|no"
  "platform|rt avi sys|yes"
  "progress|platform rt|yes"
  "pickers|platform rt sys|yes"
  "transfer|progress platform lz rt sys|yes"
  "terminal|lz sys|no"
  "app|pickers transfer terminal progress platform lz rt sys|yes"
)
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  list(GET parts 2 toolkit)
  string(REPLACE " " ";" allowed "${allowed}")
  list(APPEND allowed ${folder})
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"([^/\"]+)/")
        set(from ${CMAKE_MATCH_1})
        if(from IN_LIST folders AND NOT from IN_LIST allowed)
          list(APPEND failures "${source}: ${line}")
        endif()
      elseif(toolkit STREQUAL "no" AND line MATCHES "^#include <(Q|xcb/|X11/)")
        list(APPEND failures "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against the layering:\n  ${text}")
endif()
