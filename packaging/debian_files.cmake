# Runs inside cpack on the staged tree, before the .deb is made: adds the copyright file (its upstream
# contact the project's) and the changelog with the configured maintainer, compresses the manual page
# and the changelog the way Debian expects (gzip -9n: no name or time stamp inside, so the bytes depend
# on the text alone), drops the separate LICENSE (the copyright file carries the licence), and drops
# from the binary the sections Debian strips besides the symbols.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(GZIP gzip REQUIRED)

file(STRINGS "${CPACK_BRUMEDA_PACKAGING_DIR}/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^brumeda \\(${CPACK_PACKAGE_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with '${top}': add an entry for ${CPACK_PACKAGE_VERSION}")
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_BRUMEDA_DOCDIR}")
set(man "${root}/${CPACK_BRUMEDA_MANDIR}/man1/brumeda.1")
if(NOT EXISTS "${man}" OR NOT IS_DIRECTORY "${doc}")
    message(FATAL_ERROR "staged tree not found under ${root}")
endif()

function(gzip_to source target)
    execute_process(COMMAND "${GZIP}" -9 -n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${source}: ${failed}")
    endif()
    file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The packaging files with the maintainer filled in, written beside the staged tree.
function(with_maintainer source target)
    file(READ "${source}" text)
    string(REPLACE "@BRUMEDA_MAINTAINER@" "${CPACK_BRUMEDA_MAINTAINER}" text "${text}")
    file(WRITE "${target}" "${text}")
    file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

gzip_to("${man}" "${man}.gz")
file(REMOVE "${man}")
with_maintainer("${CPACK_BRUMEDA_PACKAGING_DIR}/changelog" "${CPACK_TEMPORARY_DIRECTORY}/../changelog")
gzip_to("${CPACK_TEMPORARY_DIRECTORY}/../changelog" "${doc}/changelog.gz")
configure_file("${CPACK_BRUMEDA_PACKAGING_DIR}/copyright" "${doc}/copyright" COPYONLY)
file(CHMOD "${doc}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${doc}/LICENSE")

if(CPACK_BRUMEDA_STRIP)
    set(program "${root}/${CPACK_BRUMEDA_BINDIR}/brumeda")
    execute_process(COMMAND "${CPACK_BRUMEDA_STRIP}" --remove-section=.comment --remove-section=.note
                            --strip-unneeded "${program}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "strip ${program}: ${failed}")
    endif()
endif()
