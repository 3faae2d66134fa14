# Checks that the routed copy of lp_solve's archive calls every replacement
# that heap.h and quick.h declare for it (run with cmake -P): a renaming
# missing from archive.cmake leaves lp_solve calling its own routine, and
# the replacement, linked all the same, is never called.  Each replacement
# is a function of an extern "C" block of those headers named lp_heap_* or
# lp_quick_*; the archive calls it where nm -u lists it.
# Given: NM, ARCHIVE (the routed copy), HEADERS (a list).
cmake_policy(VERSION 3.25)
set(replacements "")
foreach(header ${HEADERS})
  file(READ ${header} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "extern \"C\" {[^}]*}" blocks "${text}")
  string(REGEX MATCHALL "lp_(heap|quick)_[A-Za-z0-9_]+\\(" declared "${blocks}")
  if(NOT declared)
    message(FATAL_ERROR "lp_solve's archive: ${header} declares no replacement in an extern \"C\" block")
  endif()
  list(TRANSFORM declared REPLACE "\\($" "")
  list(APPEND replacements ${declared})
endforeach()
list(REMOVE_DUPLICATES replacements)
execute_process(COMMAND ${NM} -u ${ARCHIVE} RESULT_VARIABLE status OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lp_solve's archive: ${NM} -u ${ARCHIVE} failed (${status}): ${errors}")
endif()
string(REGEX MATCHALL "U [^\n]+" called "${listed}")
list(TRANSFORM called REPLACE "^U " "")
set(uncalled "")
foreach(name ${replacements})
  if(NOT name IN_LIST called)
    list(APPEND uncalled ${name})
  endif()
endforeach()
if(uncalled)
  list(JOIN uncalled ", " uncalled)
  message(FATAL_ERROR "lp_solve's archive: the routed copy ${ARCHIVE} never calls ${uncalled}, declared as "
                      "replacements of lp_solve's routines: their renamings are missing from archive.cmake")
endif()
