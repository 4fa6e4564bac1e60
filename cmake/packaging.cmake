# Install layout; debian/ packages the same install with debhelper.
#
#   bin/tarvolt                         the program
#   share/man/man1/tarvolt.1.gz         the manual page, compressed as Debian wants it
#   share/doc/tarvolt/TARVOLT.TXT       the operator's notes the failure notice points to
#   share/doc/tarvolt/README.md
#
# TARVOLT.TXT goes to the documentation folder rather than next to the manual
# page itself: share/man holds only manual pages, and share/doc/<package> is
# where people (and dpkg) look for the rest.

include(GNUInstallDirs)

install(TARGETS tarvolt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(TARVOLT_GZIP gzip REQUIRED)
# The page names the documentation folder of the prefix it is built for, as
# --help does. Only that one word is replaced: the page's examples hold
# items such as "@Welkom@", which configure_file would take for variables.
set(manual_source ${PROJECT_BINARY_DIR}/tarvolt.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/tarvolt.1)
file(READ ${PROJECT_SOURCE_DIR}/docs/tarvolt.1 manual_text)
string(REPLACE "@TARVOLT_DOCDIR@" "${CMAKE_INSTALL_FULL_DOCDIR}" manual_text "${manual_text}")
file(WRITE ${manual_source}.new "${manual_text}")
configure_file(${manual_source}.new ${manual_source} COPYONLY)
set(manual_gz ${PROJECT_BINARY_DIR}/tarvolt.1.gz)
# -n keeps the name and time stamp out, so the same page gives the same bytes.
add_custom_command(OUTPUT ${manual_gz}
                   COMMAND ${TARVOLT_GZIP} -9 -n -c ${manual_source} > ${manual_gz}
                   DEPENDS ${manual_source}
                   COMMENT "Compressing the manual page"
                   VERBATIM)
add_custom_target(tarvolt_manual ALL DEPENDS ${manual_gz})
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/docs/TARVOLT.TXT ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARVOLT_TESTS)
  add_test(NAME package_manual_renders
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/manual_renders.sh ${manual_source})
  add_test(NAME package_operator_notes_form
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/operator_notes_form.sh
                   ${PROJECT_SOURCE_DIR}/docs/TARVOLT.TXT)
  # The README of the Windows zip is read there as the notes are.
  add_test(NAME package_windows_readme_form
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/operator_notes_form.sh
                   ${PROJECT_SOURCE_DIR}/docs/README-windows.txt)
  set_tests_properties(package_manual_renders package_operator_notes_form
                       package_windows_readme_form PROPERTIES LABELS packaging)
endif()

# These build the program once more in trees of their own, with the flags of
# a package and of make install: a sanitized build would add nothing to them.
if(TARVOLT_TESTS AND NOT TARVOLT_SANITIZE)
  set(scratch ${PROJECT_BINARY_DIR}/packaging-tests)
  add_test(NAME package_install_layout
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/install_layout.sh
                   ${PROJECT_SOURCE_DIR} ${scratch}/install)
  add_test(NAME package_deb_build
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/deb_build.sh
                   ${PROJECT_SOURCE_DIR} ${scratch}/deb)
  set_tests_properties(package_deb_build PROPERTIES FIXTURES_SETUP debian_package)
  add_test(NAME package_deb_runs
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/deb_runs.sh
                   ${scratch}/deb ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  add_test(NAME package_deb_lintian
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/deb_lintian.sh
                   ${scratch}/deb ${PROJECT_VERSION})
  set_tests_properties(package_deb_runs package_deb_lintian
                       PROPERTIES FIXTURES_REQUIRED debian_package)
  set_tests_properties(package_install_layout package_deb_build package_deb_runs
                       package_deb_lintian PROPERTIES LABELS packaging SKIP_RETURN_CODE 77)
endif()
