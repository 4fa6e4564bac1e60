# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/text.cpp
     ${CMAKE_CURRENT_LIST_DIR}/text_store.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/text_store_test.cpp)
