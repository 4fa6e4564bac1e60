# Install layout and the Debian package.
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
set(manual_source ${PROJECT_SOURCE_DIR}/docs/tarvolt.1)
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

set(TARVOLT_PACKAGE_MAINTAINER "tarvolt developers <tarvolt@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

# The package lands under /usr, the Debian generator's own prefix.
set(CPACK_GENERATOR DEB)
# The description holds backslashes; without this CPack writes them unescaped.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME tarvolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TARVOLT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "refreshes the connect text of a caller host from its name list")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVOLT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the first line of the Description field.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tarvolt reads the greeting file c:\\sp\\cfg\\greeting.sp of a host that shows
callers a connect text, keeps the items that begin with @, and writes the file
anew with the first ten caller names of c:\\sp\\run\\name.dat after each kept
item. Drive C: is the directory named by TARVOLT_DRIVE_C, or the working
directory. A failed run leaves the greeting file as it was.")
# The library versions come from the binary itself, so the package asks for
# the libc and libstdc++ it was really linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git" "/build/" "/\\.cache/")

include(CPack)

if(TARVOLT_TESTS)
  add_test(NAME package_manual_renders
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/manual_renders.sh ${manual_source})
  add_test(NAME package_operator_notes_form
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/operator_notes_form.sh
                   ${PROJECT_SOURCE_DIR}/docs/TARVOLT.TXT)
  add_test(NAME package_install_layout
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/install_layout.sh
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  add_test(NAME package_deb_runs
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/deb_runs.sh
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_manual_renders package_operator_notes_form
                       package_install_layout package_deb_runs
                       PROPERTIES LABELS packaging)
  # Both install from the same build tree, and an install writes its manifest there.
  set_tests_properties(package_install_layout package_deb_runs
                       PROPERTIES RESOURCE_LOCK build_tree_install)
endif()
