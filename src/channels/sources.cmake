# The sources of this folder, by the target they go into.
list(APPEND core_sources
     ${CMAKE_CURRENT_LIST_DIR}/canonical_path.cpp
     ${CMAKE_CURRENT_LIST_DIR}/channels.cpp
     ${CMAKE_CURRENT_LIST_DIR}/console.cpp
     ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
     ${CMAKE_CURRENT_LIST_DIR}/output_bytes.cpp)
list(APPEND unit_test_sources
     ${CMAKE_CURRENT_LIST_DIR}/canonical_path_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/channels_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/host_failures_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/number_text_sweep_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/number_text_test.cpp)
