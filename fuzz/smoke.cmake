# One smoke run of a fuzz target: its seed corpus and dictionary for a few seconds, inputs it finds
# written to a scratch folder in the build tree (the seeds in the repository are only read).
#   cmake -DFUZZER=... -DSEEDS=... -DDICT=... -DSCRATCH=... -DSECONDS=5 -P smoke.cmake
file(GLOB seeds "${SEEDS}/*")
if(NOT seeds)
  message(FATAL_ERROR "no seed corpus in ${SEEDS}: run fuzz/make_corpus.py")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/corpus")
set(arguments -max_total_time=${SECONDS} -print_final_stats=1 -artifact_prefix=${SCRATCH}/)
if(DICT)
  list(APPEND arguments -dict=${DICT})
endif()
# libFuzzer adds what it finds to the first folder only.
execute_process(COMMAND "${FUZZER}" ${arguments} "${SCRATCH}/corpus" "${SEEDS}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input that failed is in ${SCRATCH}")
endif()
