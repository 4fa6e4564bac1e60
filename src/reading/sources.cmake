# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/block_scanner.cpp
     ${CMAKE_CURRENT_LIST_DIR}/host_failures.cpp
     ${CMAKE_CURRENT_LIST_DIR}/item_reader.cpp
     ${CMAKE_CURRENT_LIST_DIR}/part_reading.cpp
     ${CMAKE_CURRENT_LIST_DIR}/stop_bytes.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/block_scanner_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/part_reading_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/read_item_test.cpp)
