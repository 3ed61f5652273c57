# Layers whose include path the build enforces. A target's sources include each other as
# "engine/core/session.h", "Libraly/md5.h" and so on; marrowin_expose gives the target an include
# folder in the build tree that holds links to its own source folders and nothing else. A target
# then sees exactly the folders of the targets it links (their folders are public), so an include
# of a folder it does not link fails to compile: the link lines are the allowed graph.
function(marrowin_expose target scope)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
