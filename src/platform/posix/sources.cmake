# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/make_host.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_attributes.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_case_search.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_console.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_drive_origin.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_drives.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_failure.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_files.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_hidden_names.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_process.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_replacement.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_resolution.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_rewrite_hold.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_texts.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/crash_states_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_files_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/posix_replacement_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/unwrapped_calls_test.cpp)
