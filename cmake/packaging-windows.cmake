# The Windows package: tarvolt-<version>-win64.zip, one folder of that name
# with the program, the README written for Windows users, the operator's
# notes the failure notice points to and the licence, each text with CR LF
# line ends as Notepad on every Windows shows them.

install(TARGETS tarvolt RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/TARVOLT.TXT DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.txt DESTINATION . RENAME README.txt)

# The one licence text keeps LF line ends in the source tree.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tarvolt-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

if(TARVOLT_TESTS)
  add_test(NAME package_zip_contents
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/zip_contents.sh
                   ${CMAKE_CPACK_COMMAND} ${CMAKE_COMMAND}
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
                   ${CMAKE_OBJDUMP} ${CMAKE_RC_COMPILER})
  set_tests_properties(package_zip_contents PROPERTIES LABELS packaging)
endif()
