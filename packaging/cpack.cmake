# The Debian package, built by `make package` (cpack with the DEB generator).
# The maintainer is a configure-time setting: whoever distributes the package puts their own address
# here (cmake -DBRUMEDA_MAINTAINER="Name <address>"). The default is a placeholder under example.org,
# the domain reserved for examples, which is a well-formed address that reaches nobody.
set(BRUMEDA_MAINTAINER "The brumeda developers <brumeda@example.org>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
if(NOT BRUMEDA_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "BRUMEDA_MAINTAINER must read 'Name <user@host.domain>', not '${BRUMEDA_MAINTAINER}'")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brumeda)
set(CPACK_PACKAGE_VENDOR "The brumeda developers")
set(CPACK_PACKAGE_CONTACT "${BRUMEDA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Spanish electronic review of 1996, Brúmeda Tolvenaria Nº2")
set(CPACK_PACKAGE_DESCRIPTION
    "Issue Nº2 (September 1996) of the Spanish-language review Brúmeda
Tolvenaria, carried whole inside one program that runs in any modern
terminal: title screen, main menu, four chapters of articles and a farewell
panel, drawn on an 80x25 PC-style text console with the original colours,
box drawings and function keys.

It needs a UTF-8 terminal of at least 79 columns and 23 rows (the usual
80x24 is enough), and it can be offered to remote readers as the forced
command of an SSH account.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's sections are kinds of software. An issue of a review is neither text processing ("text")
# nor documentation of the system ("doc"), nor a game; policy's catch-all for programs that fit no
# other section is "misc".
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRUMEDA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Debian's own files in the staged tree: copyright, changelog, compressed manual page, and the
# binary stripped as Debian strips it.
set(CPACK_BRUMEDA_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(CPACK_BRUMEDA_MAINTAINER "${BRUMEDA_MAINTAINER}")
set(CPACK_BRUMEDA_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_BRUMEDA_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_BRUMEDA_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_BRUMEDA_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake")

# `package_source`: the tree without version control and build directories.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.cache/" "/build[^/]*/" "/compile_commands\\\\.json$")

include(CPack)
