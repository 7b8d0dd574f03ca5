# Fails when a source file includes a header of a folder above its own.
# The source folders are layers, lowest first: a folder includes its own
# headers and those of the folders before it, never one after it, so that
# every part can be read, built and tested on top of the parts below it.
# Usage: cmake -DSRC_DIR=<src> -DLAYERS=<lowest>,<next>,...,<top> -P check_layering.cmake
# Includes are written "<folder>/<file>"; an include without a folder names a
# file of the same folder or of the build tree and is not checked.
string(REPLACE "," ";" layers "${LAYERS}")
set(offenders "")

# 1. Every source folder has its place in the order.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SRC_DIR} ${SRC_DIR}/*)
foreach(entry ${entries})
  if(IS_DIRECTORY ${SRC_DIR}/${entry})
    list(FIND layers ${entry} rank)
    if(rank EQUAL -1)
      list(APPEND offenders "${SRC_DIR}/${entry}: folder not in the layer order ${LAYERS}")
    endif()
  endif()
endforeach()

# 2. Every include of a layer's files names its own folder or one before it.
foreach(layer ${layers})
  list(FIND layers ${layer} own_rank)
  file(GLOB_RECURSE files ${SRC_DIR}/${layer}/*.h ${SRC_DIR}/${layer}/*.cpp ${SRC_DIR}/${layer}/*.in)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      if(line MATCHES "\"(\\.\\./)*([A-Za-z0-9_]+)/[^\"]*\"")
        list(FIND layers ${CMAKE_MATCH_2} rank)
        if(rank EQUAL -1)
          list(APPEND offenders "${f}: ${line} (folder not in the layer order)")
        elseif(rank GREATER own_rank)
          list(APPEND offenders "${f}: ${line} (${layer} includes ${CMAKE_MATCH_2}, a folder above it)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# 3. Every offender on a line of its own (a FATAL_ERROR text would be wrapped).
if(offenders)
  foreach(offender ${offenders})
    message(NOTICE "${offender}")
  endforeach()
  list(LENGTH offenders count)
  message(FATAL_ERROR "${count} break(s) of the layer order ${LAYERS}")
endif()
