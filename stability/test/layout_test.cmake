# Compiles contract.cc, which records where the checked release has the
# fields of lp_solve's structures that the replacements use, against a copy
# of lp_solve's headers as they are, which must pass, and against copies
# with two fields of lprec or of MATrec swapped, which must fail, naming a
# field moved (run with cmake -P).
# Given: SOURCE (the project), WORK (a scratch folder), INCLUDE (the folder
# that holds lpsolve/), CXX.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/scratch_configure.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Compiles contract.cc against the headers in ${WORK}/include; sets
# `compiled` and `said`.
function(compile_contract)
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -DCALDRA_LP_SOLVE_OWN_HEAP=1 -I${SOURCE}
                          -I${WORK}/include ${SOURCE}/stability/lp_solve/contract.cc
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    set(compiled TRUE PARENT_SCOPE)
  else()
    set(compiled FALSE PARENT_SCOPE)
  endif()
  set(said "${out}${err}" PARENT_SCOPE)
endfunction()

set(fault "")
# Each case: the header, the two declarations swapped (% for their
# semicolons), the field named.
foreach(case "none" "lp_lib.h|  int       rows%|  int       columns%|lprec.rows"
             "lp_lib.h|  REAL      epsvalue%|  REAL      epsprimal%|lprec.epsprimal"
             "lp_matrix.h|  REAL      epsvalue%|  REAL      infnorm%|MATrec.epsvalue"
             "lp_matrix.h|  int       *col_mat_rownr%|  int       *col_end%|MATrec.col_mat_rownr")
  file(REMOVE_RECURSE ${WORK}/include)
  file(COPY ${INCLUDE}/lpsolve DESTINATION ${WORK}/include)
  if(case STREQUAL "none")
    compile_contract()
    if(NOT compiled)
      set(fault "contract.cc does not compile against lp_solve's headers as they are:\n${said}")
      break()
    endif()
    continue()
  endif()
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 header)
  list(GET case 1 first)
  list(GET case 2 second)
  list(GET case 3 field)
  string(REPLACE "%" ";" first "${first}")
  string(REPLACE "%" ";" second "${second}")
  set(path ${WORK}/include/lpsolve/${header})
  file(READ ${path} text)
  string(FIND "${text}" "${first}" at_first)
  string(FIND "${text}" "${first}" at_first_last REVERSE)
  string(FIND "${text}" "${second}" at_second)
  string(FIND "${text}" "${second}" at_second_last REVERSE)
  if(at_first EQUAL -1 OR at_second EQUAL -1 OR NOT at_first EQUAL at_first_last
     OR NOT at_second EQUAL at_second_last)
    set(fault "${header} does not declare '${first}' and '${second}' once each")
    break()
  endif()
  string(REPLACE "${first}" "@swapped@" text "${text}")
  string(REPLACE "${second}" "${first}" text "${text}")
  string(REPLACE "@swapped@" "${second}" text "${text}")
  file(WRITE ${path} "${text}")
  compile_contract()
  string(FIND "${said}" "lp_solve's ${field} is not where" named)
  if(compiled)
    set(fault "contract.cc compiles with '${first}' and '${second}' swapped in ${header}")
  elseif(named EQUAL -1)
    set(fault "with '${first}' and '${second}' swapped in ${header}, the compile does not name ${field}:\n${said}")
  endif()
  if(fault)
    break()
  endif()
endforeach()
scratch_verdict(${WORK} "${fault}")
