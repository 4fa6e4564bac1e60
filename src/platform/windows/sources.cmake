# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/make_host.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_case_search.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_console.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_copy_in_place.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_dacl.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_drive_origin.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_drives.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_extended_path.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_failure.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_files.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_hidden_names.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_process.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_replacement.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_rewrite_hold.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_wide_text.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_texts.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/case_sensitive_folder_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_console_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_copy_in_place_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_drive_origin_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_drives_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_failure_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_files_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_hidden_names_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_readers_beside_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_replacement_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_rewrite_hold_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/windows_wide_text_test.cpp)
