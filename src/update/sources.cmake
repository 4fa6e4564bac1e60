# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/counter.cpp
     ${CMAKE_CURRENT_LIST_DIR}/update_run.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/counter_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/item_buffer_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/update_run_test.cpp)
