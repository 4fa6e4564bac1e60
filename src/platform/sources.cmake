# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/dry_run_host.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/dry_run_host_test.cpp)
