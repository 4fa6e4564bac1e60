# The sources of this folder, by the target they go into.
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/error_table_test.cpp)
