# One bounded fuzzing run, as a test: a fresh corpus folder seeded with the
# example files, a fixed seed and a fixed number of inputs.  Fails when the
# fuzzer reports anything (a crash, a check, a leak, a timeout, or memory
# out of bounds: more than 256 MB resident, the sanitizers' own included,
# or any one allocation of more than 16 MB, which no input of 8 KiB needs).
# Usage: cmake -DFUZZER=... -DSEEDS=... -DDICT=... -DCORPUS=... -DRUNS=N -P run.cmake
file(REMOVE_RECURSE "${CORPUS}")
file(MAKE_DIRECTORY "${CORPUS}")
execute_process(
  COMMAND "${FUZZER}" -seed=1 -runs=${RUNS} -max_len=8192 -timeout=10 -rss_limit_mb=256 -malloc_limit_mb=16
          -dict=${DICT} -print_final_stats=1 "${CORPUS}" "${SEEDS}"
  RESULT_VARIABLE status
  ERROR_VARIABLE log)
string(REGEX MATCHALL "(Done [0-9]+ runs in [0-9]+ second[^\n]*|stat::[a-z_]+: *[0-9]+)" figures "${log}")
foreach(figure ${figures})
  message(STATUS "${figure}")
endforeach()
if(NOT status EQUAL 0)
  message("${log}")
  message(FATAL_ERROR "the fuzzer stopped with status ${status}")
endif()
