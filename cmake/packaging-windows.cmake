# The Windows package: tarvolt-<version>-win64.zip, one folder with the
# program, the operator's notes the failure notice points to (CR LF line
# ends already, as the system's own texts) and the README.

install(TARGETS tarvolt RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/TARVOLT.TXT ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tarvolt-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)

if(TARVOLT_TESTS)
  add_test(NAME package_zip_contents
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/zip_contents.sh
                   ${CMAKE_CPACK_COMMAND} ${CMAKE_COMMAND}
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
                   ${CMAKE_OBJDUMP} ${CMAKE_RC_COMPILER})
  set_tests_properties(package_zip_contents PROPERTIES LABELS packaging)
endif()
