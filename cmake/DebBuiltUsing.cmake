# SPDX-License-Identifier: BSD-3-Clause
# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# adds Built-Using and Static-Built-Using (CPACK_BRENVIK_BUILT_USING, the
# source package of the library linked statically) to each package's control
# file and builds the package again from the same files.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${deb}" "${tree}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --raw-extract ${deb} failed")
    endif()
    file(READ "${tree}/DEBIAN/control" control)
    if(control MATCHES "\nBuilt-Using:")
        message(FATAL_ERROR "${deb} has a Built-Using field already")
    endif()
    string(REPLACE "\nDescription:"
           "\nBuilt-Using: ${CPACK_BRENVIK_BUILT_USING}\nStatic-Built-Using: ${CPACK_BRENVIK_BUILT_USING}\nDescription:"
           control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    execute_process(COMMAND "${DPKG_DEB}" --root-owner-group --build "${tree}" "${deb}"
                    OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --build ${deb} failed")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
