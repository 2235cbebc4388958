# Checks on a small generated file that the mawk peer writes byte for byte
# what zelm3 writes for the sequential benchmark job.
#   cmake -DZELM3=bin -DGEN=gen_u7 -DMAWK=mawk -DICONV=iconv -DSOURCE=bench
#         -DWORK=scratch -P check_peer.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND "${GEN}" 2000 OUTPUT_FILE "${WORK}/data.u7" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_u7 ended with ${rc}")
endif()
execute_process(COMMAND "${ICONV}" -f UTF-8 -t CP932 "${SOURCE}/seq-utf8.ctx"
                OUTPUT_FILE "${WORK}/seq.ctx" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "iconv ended with ${rc}")
endif()
execute_process(COMMAND "${ZELM3}" -n -d=seq.ctx data.u7 seq.txt WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zelm3 ended with ${rc}")
endif()
execute_process(COMMAND "${MAWK}" -f "${SOURCE}/seq.awk" data.u7 WORKING_DIRECTORY "${WORK}"
                OUTPUT_FILE "${WORK}/mawk.txt" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mawk ended with ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/seq.txt" "${WORK}/mawk.txt"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the mawk peer writes other bytes than zelm3")
endif()
