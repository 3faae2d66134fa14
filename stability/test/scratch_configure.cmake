# What the scripts that configure the project in a scratch folder share
# (include()d by a script run with cmake -P, given SOURCE, the project).
cmake_policy(VERSION 3.25)

# Configures SOURCE into BUILD with CALDRA_LP_SOLVE_ROUTED on and the
# further cache settings given; sets configure_status, configure_out and
# configure_err.
function(scratch_configure BUILD)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G "Unix Makefiles" ${ARGN}
                          -DCALDRA_LP_SOLVE_ROUTED=ON
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(configure_status "${status}" PARENT_SCOPE)
  set(configure_out "${out}" PARENT_SCOPE)
  set(configure_err "${err}" PARENT_SCOPE)
endfunction()

# Sets FAULT when the configure in BUILD made a routed copy of lp_solve's
# archive, or when a program's link line does not name ARCHIVE as it is.
function(check_archive_as_it_is BUILD ARCHIVE FAULT)
  if(EXISTS ${BUILD}/stability/liblpsolve55_routed.a)
    set(${FAULT} "the configure made a routed copy of the archive" PARENT_SCOPE)
    return()
  endif()
  foreach(program quilmar ostrel)
    file(READ ${BUILD}/${program}/CMakeFiles/${program}.dir/link.txt line)
    string(FIND "${line}" "${ARCHIVE}" named)
    if(named EQUAL -1 OR line MATCHES "lpsolve55_routed|lp_quick_auto_scale")
      set(${FAULT} "${program}'s link line does not take the archive as it is: ${line}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Removes the scratch folder WORK, then fails with FAULT if there is one.
function(scratch_verdict WORK FAULT)
  file(REMOVE_RECURSE ${WORK})
  if(FAULT)
    message(FATAL_ERROR "${FAULT}")
  endif()
endfunction()
