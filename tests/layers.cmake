# The layering of the libraries, checked over every source file.
add_test(NAME layering COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P
                               ${CMAKE_CURRENT_LIST_DIR}/layers/check_layers.cmake)
