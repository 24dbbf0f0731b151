# farvelo_include_root(<target>)
#
# Headers are included by their path from the repository's root, as
# "sys/durable.h" or "platform/screen.h", but the root itself is on no
# include path: that would let any file include any other. Instead each
# library gets an include root of its own in the build tree, a folder that
# holds one symbolic link, named after the library's source folder, to that
# folder:
#   <build>/include/sys/sys -> <source>/sys
# The root is a PUBLIC include folder of that library alone, so a file finds
# another folder's headers only when its own library links that folder's
# library (directly, or through one that shows it in its interface): an
# include across a forbidden line fails to compile. The sources stay where
# they are, and an edited header is seen at once. The libraries of one
# folder (tools/, tests/) share its root.
function(farvelo_include_root target)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
