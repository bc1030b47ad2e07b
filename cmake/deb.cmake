# Run by cpack (its External generator) once the files are staged and
# stripped: writes the control file and the checksums, and builds the Debian
# package with dpkg-deb. Installed-Size is counted as dpkg counts it (each
# file in KiB rounded up, each folder 1). With SOURCE_DATE_EPOCH set every
# file carries that time, so two builds give the same package.
cmake_minimum_required(VERSION 3.13)

set(root ${CPACK_TEMPORARY_DIRECTORY})
file(REMOVE_RECURSE ${root}/DEBIAN)
file(GLOB_RECURSE files RELATIVE ${root} LIST_DIRECTORIES true ${root}/*)
list(SORT files)

set(size 0)
set(md5sums "")
foreach(path ${files})
    if(IS_DIRECTORY ${root}/${path})
        math(EXPR size "${size} + 1")
        execute_process(COMMAND chmod 0755 ${root}/${path})
    else()
        execute_process(COMMAND stat -c %s ${root}/${path} OUTPUT_VARIABLE bytes OUTPUT_STRIP_TRAILING_WHITESPACE)
        math(EXPR size "${size} + (${bytes} + 1023) / 1024")
        file(MD5 ${root}/${path} md5)
        string(APPEND md5sums "${md5}  ${path}\n")
        if(path MATCHES "^usr/bin/")
            execute_process(COMMAND chmod 0755 ${root}/${path})
        else()
            execute_process(COMMAND chmod 0644 ${root}/${path})
        endif()
    endif()
endforeach()

# The long description: each line indented by one blank, an empty one as " .".
file(STRINGS ${CPACK_DEB_DESCRIPTION_FILE} lines)
set(description "")
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        set(line ".")
    endif()
    string(APPEND description "\n ${line}")
endforeach()

file(MAKE_DIRECTORY ${root}/DEBIAN)
file(WRITE ${root}/DEBIAN/control "Package: ${CPACK_PACKAGE_NAME}
Version: ${CPACK_PACKAGE_VERSION}
Architecture: ${CPACK_DEB_ARCHITECTURE}
Maintainer: ${CPACK_DEB_MAINTAINER}
Installed-Size: ${size}
Depends: ${CPACK_DEB_DEPENDS}
Section: ${CPACK_DEB_SECTION}
Priority: optional
Description: ${CPACK_DEB_SUMMARY}${description}
")
file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
execute_process(COMMAND chmod 0755 ${root}/DEBIAN)
execute_process(COMMAND chmod 0644 ${root}/DEBIAN/control ${root}/DEBIAN/md5sums)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${root} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +)
endif()

set(deb ${CPACK_DEB_OUTPUT_DIR}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${CPACK_DEB_ARCHITECTURE}.deb)
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${root} ${deb}
    RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
    message(FATAL_ERROR "dpkg-deb could not build ${deb}")
endif()
message(STATUS "package: ${deb}")
