# Installation and packages. `cmake --install` lays out the program, the
# built-in rules of the platform as default.mak beside it (the program looks
# for default.mak along PATH, so they are found wherever it is), the manual
# page, the README with the user manual and the list of differences, and the
# licence. `cpack` (or the target `package`) makes a .deb on POSIX systems
# and a .zip on Windows from the same layout.
include(GNUInstallDirs)

# The version that `vanto -V` prints; the packages carry it too.
set(VANTO_VERSION "1.00.033")

if(WIN32 AND MSVC)
  set(VANTO_RULES ${PROJECT_SOURCE_DIR}/rules/msvc.mak)
elseif(WIN32)
  set(VANTO_RULES ${PROJECT_SOURCE_DIR}/rules/mingw.mak)
else()
  set(VANTO_RULES ${PROJECT_SOURCE_DIR}/rules/posix.mak)
endif()

# The build folder has the same pair as an installed bin/: the program and
# its default.mak, so that putting the build folder on PATH is like using an
# installed copy. (Tests run with a PATH that holds neither.)
configure_file(${VANTO_RULES} ${PROJECT_BINARY_DIR}/default.mak COPYONLY)
if(CMAKE_CONFIGURATION_TYPES)
  add_custom_command(TARGET vanto POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VANTO_RULES} $<TARGET_FILE_DIR:vanto>/default.mak
    VERBATIM)
endif()

install(TARGETS vanto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VANTO_RULES} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME default.mak)
install(FILES ${PROJECT_SOURCE_DIR}/doc/vanto.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The user manual and the list of differences, where the README's links find them.
install(FILES ${PROJECT_SOURCE_DIR}/doc/manual.md ${PROJECT_SOURCE_DIR}/doc/differences.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)

set(CPACK_PACKAGE_NAME vanto)
set(CPACK_PACKAGE_VERSION ${VANTO_VERSION})
set(CPACK_PACKAGE_VENDOR "The VANTO developers")
set(CPACK_PACKAGE_CONTACT "The VANTO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "classic make utility with in-process nested makes")
set(CPACK_PACKAGE_DESCRIPTION [=[
VANTO reads makefiles, works out which targets are older than the files
they depend on, and runs the commands that bring them up to date, one at
a time. A nested make runs inside the same process, a cd command changes
the directory of every later command, and long commands can pass their
arguments in a response file. Built-in rules for C, C++, assembler, yacc
and lex come with it.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
