# The reading fuzz targets in the ordinary builds, without libFuzzer: each
# replays its seed corpus and a fixed set of made inputs, as the tests of the
# fuzz label in `make test`; `ctest -E fuzz` leaves them out while working.
foreach(target read_item quick_read)
  add_executable(tarvolt_${target}_replay ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzzer.cpp
                                          ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(tarvolt_${target}_replay PRIVATE tarvolt_testing)
  add_test(NAME fuzz.${target}
           COMMAND tarvolt_${target}_replay --random ${TARVOLT_REPLAY_INPUTS}
                   ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz)
endforeach()
