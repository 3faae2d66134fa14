# Makes copies of lp_solve's archive with archive.cmake less some of its
# renamings, which archive.cmake itself does not notice, and checks that
# routed_calls.cmake, which the configure runs on the copy, fails on each,
# naming the replacements no longer called, and passes on the copy the
# build links (run with cmake -P).
# Given: SOURCE (the project), WORK (a scratch folder), ARCHIVE (lp_solve's),
# ROUTED (the build's copy), OBJCOPY, AR, NM.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/scratch_configure.cmake)
set(folder ${SOURCE}/stability/lp_solve)
set(headers ${folder}/heap.h ${folder}/quick.h)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${folder}/archive.cmake script)

# Runs routed_calls.cmake on `archive`; sets `passed` and `said`.
function(check_calls archive)
  execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DARCHIVE=${archive} "-DHEADERS=${headers}"
                          -P ${folder}/routed_calls.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    set(passed TRUE PARENT_SCOPE)
  else()
    set(passed FALSE PARENT_SCOPE)
  endif()
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  set(said "${err}" PARENT_SCOPE)
endfunction()

set(fault "")
check_calls(${ROUTED})
if(NOT passed)
  set(fault "the check fails on the build's own copy: ${said}")
endif()
# Each case: the renamings dropped, separated by commas.
foreach(dropped "REPORT_modelinfo=lp_quick_report_modelinfo,mat_checkcounts=lp_quick_mat_checkcounts"
                "auto_scale=lp_quick_auto_scale" "free=lp_heap_free")
  if(fault)
    break()
  endif()
  string(REPLACE "," ";" dropped "${dropped}")
  set(planted "${script}")
  set(expected "")
  foreach(pair ${dropped})
    string(REGEX REPLACE "[ \t\n]+${pair}" "" after "${planted}")
    if(after STREQUAL planted)
      set(fault "archive.cmake has no renaming ${pair} to drop")
      break()
    endif()
    set(planted "${after}")
    string(REGEX REPLACE "^.*=" "" name "${pair}")
    list(APPEND expected ${name})
  endforeach()
  if(fault)
    break()
  endif()
  file(WRITE ${WORK}/archive.cmake "${planted}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${OBJCOPY} -DAR=${AR} -DNM=${NM} -DARCHIVE=${ARCHIVE}
                          -DOUTPUT=${WORK}/routed.a -DWORK=${WORK}/work -P ${WORK}/archive.cmake
                  RESULT_VARIABLE made ERROR_VARIABLE made_err)
  if(NOT made EQUAL 0)
    # archive.cmake's own checks see this one; the configure fails there.
    continue()
  endif()
  check_calls(${WORK}/routed.a)
  if(passed)
    set(fault "the check passes on a copy made without ${dropped}")
  endif()
  foreach(name ${expected})
    string(FIND "${said}" "${name}" named)
    if(NOT fault AND named EQUAL -1)
      set(fault "the check of a copy made without ${dropped} does not name ${name}: ${said}")
    endif()
  endforeach()
  file(REMOVE ${WORK}/routed.a)
endforeach()
scratch_verdict(${WORK} "${fault}")
