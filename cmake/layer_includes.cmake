# Every include points down the layers: app/ and cli/ may include engine/, engine/ link/, link/ platform/, and
# all of them common/; sim/ includes only itself and common/. Run as a script (cmake -DROOT=<tree> -P this
# file), it names every include of a higher layer's header (or of sim/, tests/, bench/, fuzz/) and fails;
# included from the build, it runs that check on the source tree whenever a source changes.
# tests/, bench/, fuzz/ stand outside the layers: they include any layer's headers; no layer includes theirs.
set(KORVANE_LAYERS app cli engine link platform common sim)
set(KORVANE_LAYER_FILES *.h *.hpp *.cpp *.rc.in)

# The folders each layer's files may include from, itself first.
set(korvane_may_include_app app engine link platform common)
set(korvane_may_include_cli cli engine link platform common)
set(korvane_may_include_engine engine link platform common)
set(korvane_may_include_link link platform common)
set(korvane_may_include_platform platform common)
set(korvane_may_include_common common)
set(korvane_may_include_sim sim common)
# Folders whose headers an include line can name; an include of anything else (a system or library header,
# a file beside the including one) is not a layer's.
set(korvane_project_folders ${KORVANE_LAYERS} tests bench fuzz)

function(korvane_layer_files root out_var)
  set(files)
  foreach(layer IN LISTS KORVANE_LAYERS)
    set(patterns)
    foreach(pattern IN LISTS KORVANE_LAYER_FILES)
      list(APPEND patterns ${root}/${layer}/${pattern})
    endforeach()
    file(GLOB_RECURSE found ${ARGN} ${patterns})
    list(APPEND files ${found})
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  if(NOT ROOT)
    message(FATAL_ERROR "usage: cmake -DROOT=<source tree> [-DSTAMP=<file>] -P layer_includes.cmake")
  endif()
  file(REAL_PATH "${ROOT}" root)
  korvane_layer_files("${root}" files)
  set(violations)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${root}" "${file}")
    string(REGEX MATCH "^[^/]+" layer "${relative}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "^([^/]+)/")
        continue()
      endif()
      set(folder "${CMAKE_MATCH_1}")
      if(folder IN_LIST korvane_project_folders AND NOT folder IN_LIST korvane_may_include_${layer})
        list(APPEND violations "${relative} includes ${included}")
      endif()
    endforeach()
  endforeach()
  if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "an include points up the layers or out of them "
                        "(app/cli -> engine -> link -> platform -> common; sim -> common):\n  ${text}")
  endif()
  if(STAMP)
    file(TOUCH "${STAMP}")
  endif()
  return()
endif()

# A build step of the default target: checks the tree again whenever a layer's file changes, is added or goes.
function(korvane_check_layer_includes)
  korvane_layer_files("${PROJECT_SOURCE_DIR}" files CONFIGURE_DEPENDS)
  set(stamp ${PROJECT_BINARY_DIR}/layer_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp}
                             -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
                     DEPENDS ${files} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
                     COMMENT "Checking that every include points down the layers"
                     VERBATIM)
  add_custom_target(layer_includes ALL DEPENDS ${stamp})
endfunction()
