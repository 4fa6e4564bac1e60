# The sources of this folder, by the target they go into.
list(APPEND testing_sources
     ${CMAKE_CURRENT_LIST_DIR}/pty_session.cpp)
