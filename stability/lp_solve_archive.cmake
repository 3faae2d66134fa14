# Makes the copy of lp_solve's archive that the stability library links
# (run with cmake -P):
#   - presolve's call of auto_scale and the matrix's and the library's calls
#     of roundToPrecision go to lp_quick_auto_scale and
#     lp_quick_round_to_precision (lp_solve_quick.h); lp_solve's own
#     routines keep their names;
#   - malloc, calloc, realloc and free go to lp_solve's own heap
#     (lp_solve_heap.h).
# Given: OBJCOPY, AR, ARCHIVE (lp_solve's), OUTPUT, WORK (a scratch folder).
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lp_solve's archive: ${ARGN} failed (${status})")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${AR} x ${ARCHIVE} lp_presolve.o lp_lib.o lp_matrix.o)
run(${OBJCOPY} --redefine-sym auto_scale=lp_quick_auto_scale lp_presolve.o)
foreach(member lp_lib.o lp_matrix.o)
  run(${OBJCOPY} --redefine-sym roundToPrecision=lp_quick_round_to_precision ${member})
endforeach()
file(COPY_FILE ${ARCHIVE} ${WORK}/routed.a)
run(${AR} rs routed.a lp_presolve.o lp_lib.o lp_matrix.o)
run(${OBJCOPY} --redefine-sym malloc=lp_heap_malloc --redefine-sym calloc=lp_heap_calloc
    --redefine-sym realloc=lp_heap_realloc --redefine-sym free=lp_heap_free routed.a ${OUTPUT}.part)
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(REMOVE_RECURSE ${WORK})
