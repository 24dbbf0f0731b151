# Fails when a source file includes a layer above its own. The libraries form
# a straight line, app -> pickers, transfer -> progress -> platform, and the
# readers and system helpers in platform/lz, platform/avi and platform/sys
# know nothing of Qt or of the rest of the platform layer.
#   cmake -DROOT=<repository> -P check_layers.cmake
set(rules
  "progress|app/ pickers/ transfer/"
  "transfer|app/ pickers/"
  "pickers|app/ transfer/ progress/"
  "platform|app/ pickers/ transfer/ progress/"
  "terminal|app/ pickers/ transfer/ progress/"
)
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 banned)
  string(REPLACE " " ";" banned "${banned}")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      foreach(prefix IN LISTS banned)
        if(line MATCHES "^#include \"${prefix}")
          list(APPEND failures "${source}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
foreach(reader lz avi sys)
  file(GLOB_RECURSE sources "${ROOT}/platform/${reader}/*.cpp" "${ROOT}/platform/${reader}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include <Q" OR
         (line MATCHES "^#include \"platform/" AND NOT line MATCHES "^#include \"platform/(lz|avi|sys)/"))
        list(APPEND failures "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
# The terminal's expansion runs without a display: the readers and the
# system helpers only, no Qt.
file(GLOB_RECURSE sources "${ROOT}/terminal/*.cpp" "${ROOT}/terminal/*.h")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^#include ")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include <Q" OR
       (line MATCHES "^#include \"platform/" AND NOT line MATCHES "^#include \"platform/(lz|sys)/"))
      list(APPEND failures "${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against the layering:\n  ${text}")
endif()
