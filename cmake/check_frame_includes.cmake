# Fails when a source file of the frame includes a header of another source
# folder: the frame is the base every part stands on and must not know them.
# Usage: cmake -DFRAME_DIR=<src/frame> -P check_frame_includes.cmake
file(GLOB frame_files ${FRAME_DIR}/*.h ${FRAME_DIR}/*.cpp ${FRAME_DIR}/*.in)
set(offenders "")
foreach(f ${frame_files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    if(line MATCHES "\"([A-Za-z0-9_]+)/[^\"]*\"")
      if(NOT CMAKE_MATCH_1 STREQUAL "frame")
        list(APPEND offenders "${f}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" text "${offenders}")
  message(FATAL_ERROR "the frame includes other source folders:\n${text}")
endif()
