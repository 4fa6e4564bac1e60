# Removes what an install put in place, as the list CMake kept of it names the
# files, under $ENV{DESTDIR} when that is set. In the system's own tree the
# folders are shared with other programs and stay, as GNU uninstall leaves
# them, but for those of this package's name (its documentation folder). In a
# staging root (DESTDIR) every folder the removal leaves empty goes as well,
# up to the root, so that an install and an uninstall leave it as it was.
#   cmake -D MANIFEST=<build>/install_manifest.txt -P cmake/packaging-uninstall.cmake

if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: no ${MANIFEST}: nothing was installed from that build tree")
endif()

set(stage "$ENV{DESTDIR}")
# The staging root as the directory it is: "stage/", "stage//" or
# "stage/./" must never let the root itself pass for a folder below it. A
# root that is the file system's own is no staging root.
if(NOT stage STREQUAL "")
  file(REAL_PATH "${stage}" stage_root)
  if(stage_root STREQUAL "/")
    set(stage "")
  endif()
endif()
file(STRINGS "${MANIFEST}" installed)
set(emptied)
foreach(file IN LISTS installed)
  set(path "${stage}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  list(APPEND emptied "${folder}")
endforeach()

# A folder may go when it is empty and it is this package's own, or lies in
# the staging root; its parent is then looked at in turn.
function(remove_if_empty folder)
  if(NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
    return()
  endif()
  if(stage STREQUAL "")
    get_filename_component(name "${folder}" NAME)
    string(COMPARE EQUAL "${name}" tarvolt removable)
  else()
    file(REAL_PATH "${folder}" real)
    cmake_path(IS_PREFIX stage_root "${real}" under_stage)
    if(under_stage AND NOT real STREQUAL stage_root)
      set(removable TRUE)
    else()
      set(removable FALSE)
    endif()
  endif()
  if(NOT removable)
    return()
  endif()
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(left)
    return()
  endif()
  message(STATUS "Removing: ${folder}")
  file(REMOVE_RECURSE "${folder}")
  get_filename_component(parent "${folder}" DIRECTORY)
  remove_if_empty("${parent}")
endfunction()

list(REMOVE_DUPLICATES emptied)
foreach(folder IN LISTS emptied)
  remove_if_empty("${folder}")
endforeach()
