# The layering's rules that the build cannot state, checked over the sources
# of every target of the program's folders (tests/layers/check_layers.cmake).
# Which sources each target has and which libraries it links are read from
# the targets themselves, here, into a list the check reads.
set(layer_list ${CMAKE_CURRENT_BINARY_DIR}/layers/targets.cmake)
set(layer_lines "")
get_property(layer_folders DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
list(FILTER layer_folders EXCLUDE REGEX "/(tests|bench)$")
foreach(folder IN LISTS layer_folders)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    # Each source by its full path: a listed name is relative to the folder.
    set(files "")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE file)
      if(file MATCHES "\\.(cpp|h)$" AND EXISTS ${file})
        list(APPEND files ${file})
      endif()
    endforeach()
    # The folders whose headers the target may include: its own and those of
    # the libraries of ours it links itself.
    cmake_path(GET folder FILENAME own)
    set(allowed ${own})
    get_target_property(linked ${target} LINK_LIBRARIES)
    foreach(library IN LISTS linked)
      if(TARGET ${library})
        get_target_property(imported ${library} IMPORTED)
        if(NOT imported)
          get_target_property(library_folder ${library} SOURCE_DIR)
          cmake_path(GET library_folder FILENAME name)
          list(APPEND allowed ${name})
        endif()
      endif()
    endforeach()
    if(files)
      string(APPEND layer_lines "list(APPEND TARGETS ${target})\n"
                                "set(${target}_FOLDER \"${own}\")\n"
                                "set(${target}_MAY_INCLUDE \"${allowed}\")\n"
                                "set(${target}_SOURCES \"${files}\")\n")
    endif()
  endforeach()
endforeach()
file(WRITE ${layer_list} "${layer_lines}")
add_test(NAME layering COMMAND ${CMAKE_COMMAND} -DTARGETS=${layer_list} -P
                               ${CMAKE_CURRENT_LIST_DIR}/layers/check_layers.cmake)
