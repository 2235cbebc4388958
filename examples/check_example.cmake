# Converts one example in a scratch folder and compares the files it writes
# with those in the example's expect/ folder, byte for byte. The run must end
# with exit code 0 and write no other file.
#   cmake -DZELM3=binary -DSOURCE=example -DWORK=scratch -DARGS="args" -P this
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(GLOB inputs LIST_DIRECTORIES false RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(f IN LISTS inputs)
  file(COPY "${SOURCE}/${f}" DESTINATION "${WORK}")
endforeach()

separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND "${ZELM3}" ${args} WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zelm3 ${ARGS} ended with ${rc}")
endif()

file(GLOB expected LIST_DIRECTORIES false RELATIVE "${SOURCE}/expect" "${SOURCE}/expect/*")
if(NOT expected)
  message(FATAL_ERROR "${SOURCE}/expect holds no output")
endif()
foreach(f IN LISTS expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                          "${SOURCE}/expect/${f}" "${WORK}/${f}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(SEND_ERROR "${f} differs from expect/${f} (or is missing)")
  endif()
endforeach()

file(GLOB written LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
foreach(f IN LISTS written)
  if(NOT f IN_LIST inputs AND NOT f IN_LIST expected)
    message(SEND_ERROR "the run wrote ${f}, which is not in expect/")
  endif()
endforeach()
