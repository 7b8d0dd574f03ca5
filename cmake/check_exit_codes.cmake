# Fails when the table of exit codes (docs/exit-codes.md) and the code
# constants of the sources disagree.
# Usage: cmake -DSRC_DIR=<src> -DPAGE=<docs/exit-codes.md> -P check_exit_codes.cmake
#
# A code constant is a definition "constexpr int NAME = VALUE" or
# "constexpr int32_t NAME = VALUE" (also "static constexpr") in a .h or .cpp
# file below SRC_DIR whose NAME contains "Code", "Error", "Failure" or "Fault",
# or whose NAME the sources throw ("throw NAME", "throw static_cast<int>(NAME)").
# VALUE is a number, another constant, a signal name (SIGHUP, SIGINT, SIGFPE,
# SIGTERM) or a sum of these.  A number thrown as it is ("throw 81") counts too.
#
# The page's table has one row per code, "| code | status | meaning | raised
# by |", with every constant of that code in backticks.  Names in backticks in
# the section "## Not exit codes" are constants that match the rule but never
# end the program.  Checked:
#   1. every code constant (not listed as no exit code) stands in the row of
#      its value, and every number thrown has a row;
#   2. the status of every row is its code modulo 256;
#   3. every name in a row is defined in the sources with that row's value,
#      and every name of "## Not exit codes" is defined.
set(offenders "")

# Signal numbers of Linux, for values such as 128 + SIGTERM.
set(signal_SIGHUP 1)
set(signal_SIGINT 2)
set(signal_SIGFPE 8)
set(signal_SIGTERM 15)

# 1. The definitions and throws of the sources.  value_<NAME> holds the
#    expression of the name's definitions (a list when defined more than once),
#    files_<NAME> where they stand.
file(GLOB_RECURSE sources ${SRC_DIR}/*.h ${SRC_DIR}/*.cpp)
set(names "")
set(thrown_names "")
set(thrown_numbers "")
foreach(f ${sources})
  file(READ ${f} text)
  string(REPLACE ";" "\n" text "${text}")
  file(RELATIVE_PATH rel ${SRC_DIR} ${f})
  string(REGEX MATCHALL "constexpr[ \t]+(int|int32_t)[ \t]+k[A-Za-z0-9_]+[ \t]*=[^\n]*" defs "${text}")
  foreach(def ${defs})
    string(REGEX MATCH "constexpr[ \t]+(int|int32_t)[ \t]+(k[A-Za-z0-9_]+)[ \t]*=[ \t]*([^\n]*)" _ "${def}")
    set(name ${CMAKE_MATCH_2})
    string(STRIP "${CMAKE_MATCH_3}" expr)
    list(APPEND names ${name})
    list(APPEND value_${name} "${expr}")
    list(APPEND files_${name} ${rel})
  endforeach()
  string(REGEX MATCHALL "throw[ \t]+(static_cast<[a-z0-9_]+>\\()?k[A-Za-z0-9_]+" throws "${text}")
  foreach(t ${throws})
    string(REGEX MATCH "(k[A-Za-z0-9_]+)$" _ "${t}")
    list(APPEND thrown_names ${CMAKE_MATCH_1})
  endforeach()
  string(REGEX MATCHALL "throw[ \t]+[0-9]+" throws "${text}")
  foreach(t ${throws})
    string(REGEX MATCH "([0-9]+)$" _ "${t}")
    list(APPEND thrown_numbers "${CMAKE_MATCH_1}@${rel}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)

# Value of an expression; "" when it cannot be worked out.
function(evaluate expr depth out)
  set(sum 0)
  string(REPLACE "+" ";" terms "${expr}")
  foreach(term ${terms})
    string(STRIP "${term}" term)
    if(term MATCHES "^[0-9]+$")
      math(EXPR sum "${sum} + ${term}")
    elseif(DEFINED signal_${term})
      math(EXPR sum "${sum} + ${signal_${term}}")
    elseif(term MATCHES "^k[A-Za-z0-9_]+$" AND DEFINED value_${term} AND depth LESS 10)
      list(GET value_${term} 0 inner)
      math(EXPR next "${depth} + 1")
      evaluate("${inner}" ${next} v)
      if(v STREQUAL "")
        set(${out} "" PARENT_SCOPE)
        return()
      endif()
      math(EXPR sum "${sum} + ${v}")
    else()
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} ${sum} PARENT_SCOPE)
endfunction()

# 2. The page: rows of the table (row_<code> holds the names of the row) and
#    the names that are no exit codes.
file(READ ${PAGE} page)
string(REPLACE ";" "," page "${page}")
string(REPLACE "\n" ";" page_lines "${page}")
set(codes "")
set(not_codes "")
set(in_not_codes FALSE)
foreach(line ${page_lines})
  if(line MATCHES "^#")
    if(line MATCHES "^## Not exit codes")
      set(in_not_codes TRUE)
    else()
      set(in_not_codes FALSE)
    endif()
  endif()
  string(REGEX MATCHALL "`k[A-Za-z0-9_]+`" quoted "${line}")
  string(REPLACE "`" "" quoted "${quoted}")
  if(in_not_codes)
    list(APPEND not_codes ${quoted})
  elseif(line MATCHES "^\\|[ \t]*([0-9]+)[ \t]*\\|[ \t]*([0-9]+)[ \t]*\\|")
    set(code ${CMAKE_MATCH_1})
    set(status ${CMAKE_MATCH_2})
    if(DEFINED row_${code})
      list(APPEND offenders "${PAGE}: code ${code} has two rows")
    endif()
    list(APPEND codes ${code})
    set(row_${code} "${quoted}")
    math(EXPR expected "${code} % 256")
    if(NOT status EQUAL expected)
      list(APPEND offenders "${PAGE}: code ${code} ends with status ${expected}, the row says ${status}")
    endif()
  endif()
endforeach()

# 3. Every code constant in the row of its value.
foreach(name ${names})
  list(FIND not_codes ${name} excluded)
  list(FIND thrown_names ${name} thrown)
  if(excluded EQUAL -1 AND (name MATCHES "Code|Error|Failure|Fault" OR NOT thrown EQUAL -1))
    list(LENGTH value_${name} count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET value_${name} ${i} expr)
      list(GET files_${name} ${i} where)
      evaluate("${expr}" 0 value)
      if(value STREQUAL "")
        list(APPEND offenders "${where}: value of ${name} (${expr}) cannot be worked out")
      elseif(NOT DEFINED row_${value})
        list(APPEND offenders "${where}: ${name} = ${value} has no row in ${PAGE}")
      else()
        list(FIND row_${value} ${name} listed)
        if(listed EQUAL -1)
          list(APPEND offenders "${where}: ${name} is missing in the row of code ${value} in ${PAGE}")
        endif()
      endif()
    endforeach()
  endif()
endforeach()
foreach(entry ${thrown_numbers})
  string(REGEX MATCH "^([0-9]+)@(.*)$" _ "${entry}")
  if(NOT DEFINED row_${CMAKE_MATCH_1})
    list(APPEND offenders "${CMAKE_MATCH_2}: throw ${CMAKE_MATCH_1} has no row in ${PAGE}")
  endif()
endforeach()

# 4. Every name of the page defined in the sources, in a row with its value.
foreach(code ${codes})
  foreach(name ${row_${code}})
    set(found FALSE)
    if(DEFINED value_${name})
      foreach(expr ${value_${name}})
        evaluate("${expr}" 0 value)
        if(value STREQUAL code)
          set(found TRUE)
        endif()
      endforeach()
    endif()
    if(NOT found)
      list(APPEND offenders "${PAGE}: the row of code ${code} names ${name}, which the sources do not define as ${code}")
    endif()
  endforeach()
endforeach()
foreach(name ${not_codes})
  if(NOT DEFINED value_${name})
    list(APPEND offenders "${PAGE}: \"Not exit codes\" names ${name}, which the sources do not define")
  endif()
endforeach()

# 5. Every offender on a line of its own (a FATAL_ERROR text would be wrapped).
if(offenders)
  foreach(offender ${offenders})
    message(NOTICE "${offender}")
  endforeach()
  list(LENGTH offenders count)
  message(FATAL_ERROR "${count} disagreement(s) between ${PAGE} and the code constants of ${SRC_DIR}")
endif()
list(LENGTH codes row_count)
message(STATUS "${row_count} codes in ${PAGE} agree with the sources")
