# What `cmake --install` installs, and the packages that CPack makes of it:
# `cpack -G TGZ` and `cpack -G DEB` in a build tree.

# migra finds the bundled interpreter beside itself, so both go to one place.
foreach(program migra migra-command)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/KIVOTA.DAT DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME migra)
set(CPACK_PACKAGE_VENDOR "MIGRA")
set(CPACK_PACKAGE_VERSION "${MIGRA_VERSION}")
# The synopsis line of a package, in the Debian style.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade the Kivota data file KIVOTA.DAT from layout v1.0 to v1.1")
# The long description, in lines short enough for a package's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "MIGRA is a port of the one-shot MS-DOS utility that upgrades the data file"
       "of the Kivota program, KIVOTA.DAT, from its version 1.0 line layout (242"
       "characters a line) to its version 1.1 layout (270 characters a line), in"
       "place, after having the command interpreter copy it to KIVOTA.OLD. It looks"
       "and behaves like the DOS program on a text terminal and never loses a byte"
       "of the data file."
       ""
       "The package holds migra, its DOS-style command interpreter migra-command,"
       "and their manual pages.")
set(MIGRA_PACKAGE_CONTACT "MIGRA authors <migra@example.org>" CACHE STRING
    "The packages' maintainer, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${MIGRA_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
# Directories made by the package are world-readable whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The Debian package: migra_1.0.0_amd64.deb, its library dependencies found
# by dpkg-shlibdeps.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/scratch/")

include(CPack)

# The Debian package's own fields, for scripts/release.sh, which builds the
# release's .deb with dpkg-deb: the maintainer and the description above in
# the control file's form.
string(REPLACE "\n\n" "\n.\n" migra_debian_description "${CPACK_PACKAGE_DESCRIPTION}")
string(REPLACE "\n" "\n " migra_debian_description "${migra_debian_description}")
file(WRITE ${PROJECT_BINARY_DIR}/debian-fields
     "Maintainer: ${MIGRA_PACKAGE_CONTACT}\n"
     "Section: ${CPACK_DEBIAN_PACKAGE_SECTION}\n"
     "Priority: ${CPACK_DEBIAN_PACKAGE_PRIORITY}\n"
     "Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n ${migra_debian_description}\n")
