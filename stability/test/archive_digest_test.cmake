# Configures the project in a scratch folder against a copy of lp_solve's
# archive with one member more (the same version, other bytes), and checks
# that the configure warns that the digest is not the one the replacements
# were checked against and links that archive as it is (run with cmake -P).
# Given: SOURCE (the project), WORK (a scratch folder), ARCHIVE (lp_solve's),
# AR, DIGEST (the digest the build records).
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/scratch_configure.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/lib)
set(copy ${WORK}/lib/liblpsolve55.a)
file(COPY_FILE ${ARCHIVE} ${copy})
file(WRITE ${WORK}/lib/note.txt "another archive of the same version\n")
execute_process(COMMAND ${AR} q ${copy} note.txt WORKING_DIRECTORY ${WORK}/lib RESULT_VARIABLE added)
file(SHA256 ${copy} digest)
scratch_configure(${WORK}/build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLPSOLVE_LIBRARY=${copy})
set(fault "")
if(NOT added EQUAL 0)
  set(fault "${AR} could not add a member to the copy")
elseif(digest STREQUAL DIGEST)
  set(fault "the copy has the recorded digest")
elseif(NOT configure_status EQUAL 0)
  set(fault "the configure failed (${configure_status}): ${configure_err}")
else()
  string(REPLACE "\n" " " said "${configure_err}")
  string(REGEX REPLACE " +" " " said "${said}")
  string(FIND "${said}" "has the SHA-256 digest ${digest}, the replacements were checked against ${DIGEST}" warned)
  if(warned EQUAL -1 OR NOT configure_err MATCHES "CMake Warning")
    set(fault "the configure does not warn of the digest:\n${configure_err}")
  else()
    check_archive_as_it_is(${WORK}/build ${copy} fault)
  endif()
endif()
scratch_verdict(${WORK} "${fault}")
