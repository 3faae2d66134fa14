# Configures the project as an address-sanitizer build in a scratch folder,
# with CALDRA_LP_SOLVE_ROUTED on, and checks that the configure says it
# links lp_solve's archive as it is and that the programs' link lines name
# that archive and no copy of it (run with cmake -P).
# Given: SOURCE (the project), WORK (a scratch folder), ARCHIVE (lp_solve's).
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/scratch_configure.cmake)
file(REMOVE_RECURSE ${WORK})
scratch_configure(${WORK} -DCMAKE_BUILD_TYPE=Debug
                  "-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer"
                  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer"
                  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
set(fault "")
if(NOT configure_status EQUAL 0)
  set(fault "the configure failed (${configure_status}): ${configure_err}")
else()
  string(FIND "${configure_out}" "lp_solve: linked as it is from ${ARCHIVE}, without its own heap and the quick scaling: a build with -fsanitize=address,undefined" said)
  if(said EQUAL -1)
    set(fault "the configure does not say that lp_solve is linked as it is:\n${configure_out}")
  elseif(configure_out MATCHES "routed")
    set(fault "the configure still speaks of a routed copy:\n${configure_out}")
  else()
    check_archive_as_it_is(${WORK} ${ARCHIVE} fault)
  endif()
endif()
scratch_verdict(${WORK} "${fault}")
