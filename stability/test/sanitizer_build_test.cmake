# Configures the project as an address-sanitizer build in a scratch folder,
# with CALDRA_LP_SOLVE_ROUTED on, and checks that the configure says it
# links lp_solve's archive as it is and that the programs' link lines name
# that archive and no copy of it (run with cmake -P).
# Given: SOURCE (the project), WORK (a scratch folder), ARCHIVE (lp_solve's).
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug
                        "-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer"
                        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer"
                        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined -DCALDRA_LP_SOLVE_ROUTED=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(fault "")
if(NOT status EQUAL 0)
  set(fault "the configure failed (${status}): ${err}")
else()
  string(FIND "${out}" "lp_solve: linked as it is from ${ARCHIVE}, without its own heap and the quick scaling: a build with -fsanitize=address,undefined" said)
  if(said EQUAL -1)
    set(fault "the configure does not say that lp_solve is linked as it is:\n${out}")
  elseif(out MATCHES "routed")
    set(fault "the configure still speaks of a routed copy:\n${out}")
  elseif(EXISTS ${WORK}/stability/liblpsolve55_routed.a)
    set(fault "the configure made a routed copy of the archive")
  else()
    foreach(program quilmar ostrel)
      file(READ ${WORK}/${program}/CMakeFiles/${program}.dir/link.txt line)
      string(FIND "${line}" "${ARCHIVE}" named)
      if(named EQUAL -1 OR line MATCHES "lpsolve55_routed|lp_quick_auto_scale")
        set(fault "${program}'s link line does not take the archive as it is: ${line}")
      endif()
    endforeach()
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
if(fault)
  message(FATAL_ERROR "${fault}")
endif()
