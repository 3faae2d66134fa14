# Makes the copy of lp_solve's archive that the stability library links
# (run with cmake -P):
#   - presolve's call of auto_scale goes to lp_quick_auto_scale
#     (lp_solve/quick.h); lp_solve's own routine keeps its name;
#   - the matrix's and the problem's calls of roundToPrecision go to
#     lp_quick_round_to_precision (lp_solve/quick.h), which hands the
#     inputs it does not take to lp_solve's routine, which keeps its name;
#   - malloc, calloc, realloc and free go to lp_solve's own heap
#     (lp_solve/heap.h);
#   - the problem's, the simplex's, presolve's and the LUSOL driver's calls
#     of timeNow, the problem's and LUSOL's calls of unload_BLAS and
#     presolve's call of REPORT_modelinfo go to lp_quick_time_now,
#     lp_quick_unload_BLAS and lp_quick_report_modelinfo, and the matrix's
#     and the problem's calls of pow to lp_quick_pow (lp_solve/quick.h),
#     which hand the calls they do not take to lp_solve's routines (and the
#     C library's pow);
#   - the problem's calls of mat_create and inc_matcol_space, the branch
#     and bound's and presolve's calls of createUndoLadder, and presolve's
#     calls of mat_computemax and mat_checkcounts go to lp_quick_mat_create,
#     lp_quick_inc_matcol_space, lp_quick_create_undo_ladder,
#     lp_quick_mat_computemax and lp_quick_mat_checkcounts
#     (lp_solve/quick.h), which hand the calls they do not take to
#     lp_solve's routines, which keep their names.
# objcopy renames nothing, and says nothing, where a symbol is not there:
# each renaming is checked with nm, before (the old name is called) and
# after (the new name is called, the old one no longer), and a copy that
# fails a check is not made.
# Given: OBJCOPY, AR, NM, ARCHIVE (lp_solve's), OUTPUT, WORK (a scratch folder).
cmake_policy(VERSION 3.25)
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lp_solve's archive: ${ARGN} failed (${status})")
  endif()
endfunction()

# The symbols that `file` (an object or an archive) calls without defining.
function(called file out)
  execute_process(COMMAND ${NM} -u ${file} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE text
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lp_solve's archive: ${NM} -u ${file} failed (${status}): ${errors}")
  endif()
  string(REGEX MATCHALL "U [^\n]+" lines "${text}")
  list(TRANSFORM lines REPLACE "^U " "")
  list(REMOVE_DUPLICATES lines)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Checks that `file` called each of `from` before and each of `to`, and
# none of `from`, after.
function(check_renamed file before from to)
  called(${file} after)
  foreach(name ${from})
    if(NOT name IN_LIST before)
      message(FATAL_ERROR "lp_solve's archive: ${file} does not call ${name}, which the build renames")
    endif()
    if(name IN_LIST after)
      message(FATAL_ERROR "lp_solve's archive: ${file} still calls ${name} after the renaming")
    endif()
  endforeach()
  foreach(name ${to})
    if(NOT name IN_LIST after)
      message(FATAL_ERROR "lp_solve's archive: ${file} does not call ${name} after the renaming")
    endif()
  endforeach()
endfunction()

# `file` with each old=new of `pairs` renamed, checked.
function(rename file)
  set(options "")
  set(from "")
  set(to "")
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" names ${pair})
    list(GET names 0 old)
    list(GET names 1 new)
    list(APPEND from ${old})
    list(APPEND to ${new})
    list(APPEND options --redefine-sym ${pair})
  endforeach()
  called(${file} before)
  run(${OBJCOPY} ${options} ${file})
  check_renamed(${file} "${before}" "${from}" "${to}")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${AR} x ${ARCHIVE} lp_presolve.o lp_lib.o lp_matrix.o)
rename(lp_presolve.o auto_scale=lp_quick_auto_scale)
rename(lp_lib.o roundToPrecision=lp_quick_round_to_precision)
rename(lp_matrix.o roundToPrecision=lp_quick_round_to_precision)
file(COPY_FILE ${ARCHIVE} ${WORK}/routed.a)
run(${AR} rs routed.a lp_presolve.o lp_lib.o lp_matrix.o)
# ---- The set-up of a problem: lp_solve's clock, its BLAS handle, its
# report of the model and the growth of its arrays.  The
# objects are taken from the copy as renamed so far and put back.
run(${AR} x routed.a lp_lib.o lp_matrix.o lp_presolve.o lp_simplex.o lp_LUSOL.o lusol.o)
rename(lp_lib.o timeNow=lp_quick_time_now unload_BLAS=lp_quick_unload_BLAS pow=lp_quick_pow)
rename(lp_matrix.o pow=lp_quick_pow)
rename(lp_presolve.o timeNow=lp_quick_time_now REPORT_modelinfo=lp_quick_report_modelinfo)
rename(lp_simplex.o timeNow=lp_quick_time_now)
rename(lp_LUSOL.o timeNow=lp_quick_time_now)
rename(lusol.o unload_BLAS=lp_quick_unload_BLAS)
run(${AR} rs routed.a lp_lib.o lp_matrix.o lp_presolve.o lp_simplex.o lp_LUSOL.o lusol.o)
# The matrices' set-up and presolve's checks of the matrix.
run(${AR} x routed.a lp_lib.o lp_presolve.o lp_mipbb.o)
rename(lp_lib.o mat_create=lp_quick_mat_create inc_matcol_space=lp_quick_inc_matcol_space)
rename(lp_mipbb.o createUndoLadder=lp_quick_create_undo_ladder)
rename(lp_presolve.o createUndoLadder=lp_quick_create_undo_ladder mat_computemax=lp_quick_mat_computemax
       mat_checkcounts=lp_quick_mat_checkcounts)
run(${AR} rs routed.a lp_lib.o lp_presolve.o lp_mipbb.o)
# ---- end of the set-up's renamings.
rename(routed.a malloc=lp_heap_malloc calloc=lp_heap_calloc realloc=lp_heap_realloc free=lp_heap_free)
file(RENAME ${WORK}/routed.a ${OUTPUT}.part)
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(REMOVE_RECURSE ${WORK})
