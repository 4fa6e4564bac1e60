# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/cause_line.cpp
     ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
     ${CMAKE_CURRENT_LIST_DIR}/default_report.cpp
     ${CMAKE_CURRENT_LIST_DIR}/front_door.cpp
     ${CMAKE_CURRENT_LIST_DIR}/process_end.cpp
     ${CMAKE_CURRENT_LIST_DIR}/start_up.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/cause_line_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/default_report_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/front_door_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/message_table_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/process_end_test.cpp)
