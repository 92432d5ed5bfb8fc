# SPDX-License-Identifier: BSD-3-Clause
# The patched Net-SNMP library, built by cmake/netsnmp-build.sh from Debian's
# source package and snmpext/.
#
#   BRENVIK_NETSNMP_SOURCE  Debian's net-snmp source package, unpacked with
#                           its patches (scripts/fetch-netsnmp.sh puts it
#                           there); only read.  Default: the environment
#                           variable of that name, else build/netsnmp-source
#                           in the source tree.
#   BRENVIK_NETSNMP_CACHE   the configured tree, made once per (Debian
#                           version, configure options) and shared by every
#                           build tree that names the same place.  Default:
#                           the environment variable of that name, else
#                           netsnmp-cache in the build directory.
#
# The build reads the source tree and writes only below the build directory
# and the cache.  The library is rebuilt when the patch series or an
# snmpext/ source changes.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

file(STRINGS "${PROJECT_SOURCE_DIR}/snmpext/netsnmp-debian-version" BRENVIK_NETSNMP_DEBIAN_VERSION LIMIT_COUNT 1)

if(DEFINED ENV{BRENVIK_NETSNMP_SOURCE} AND NOT "$ENV{BRENVIK_NETSNMP_SOURCE}" STREQUAL "")
    set(_netsnmp_source_default "$ENV{BRENVIK_NETSNMP_SOURCE}")
else()
    set(_netsnmp_source_default "${PROJECT_SOURCE_DIR}/build/netsnmp-source")
endif()
if(DEFINED ENV{BRENVIK_NETSNMP_CACHE} AND NOT "$ENV{BRENVIK_NETSNMP_CACHE}" STREQUAL "")
    set(_netsnmp_cache_default "$ENV{BRENVIK_NETSNMP_CACHE}")
else()
    set(_netsnmp_cache_default "${CMAKE_BINARY_DIR}/netsnmp-cache")
endif()
set(BRENVIK_NETSNMP_SOURCE "${_netsnmp_source_default}"
    CACHE PATH "Debian's net-snmp source package, unpacked (scripts/fetch-netsnmp.sh)")
set(BRENVIK_NETSNMP_CACHE "${_netsnmp_cache_default}"
    CACHE PATH "Where the configured Net-SNMP tree is kept (may be shared by build trees)")
set(BRENVIK_NETSNMP_CFLAGS "" CACHE STRING "Extra C flags for the Net-SNMP library")

# The source at hand must be the version the patch series is made for.
set(_netsnmp_changelog "${BRENVIK_NETSNMP_SOURCE}/debian/changelog")
if(NOT EXISTS "${_netsnmp_changelog}")
    message(FATAL_ERROR "No Net-SNMP source in ${BRENVIK_NETSNMP_SOURCE}: run scripts/fetch-netsnmp.sh "
                        "(Debian's net-snmp ${BRENVIK_NETSNMP_DEBIAN_VERSION}) or set BRENVIK_NETSNMP_SOURCE")
endif()
file(STRINGS "${_netsnmp_changelog}" _netsnmp_head LIMIT_COUNT 1)
string(REGEX REPLACE "^net-snmp \\(([^)]*)\\).*" "\\1" _netsnmp_have "${_netsnmp_head}")
if(NOT _netsnmp_have STREQUAL BRENVIK_NETSNMP_DEBIAN_VERSION)
    message(FATAL_ERROR "${BRENVIK_NETSNMP_SOURCE} holds net-snmp ${_netsnmp_have}, but the patch series is for "
                        "Debian's net-snmp ${BRENVIK_NETSNMP_DEBIAN_VERSION}: run scripts/fetch-netsnmp.sh")
endif()

set(_netsnmp_out "${CMAKE_BINARY_DIR}/netsnmp")
set(_netsnmp_lib "${_netsnmp_out}/lib/libnetsnmp.a")
file(GLOB _netsnmp_inputs CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/snmpext/patches/*"
    "${PROJECT_SOURCE_DIR}/snmpext/*.c"
    "${PROJECT_SOURCE_DIR}/snmpext/*.h")

set(_netsnmp_stamp "${_netsnmp_out}/tree.stamp")
# Written only when the patched tree is made afresh: what the sources that
# include its headers wait for, so that a changed snmpext/ source rebuilds
# the library and the links, not them.
set(_netsnmp_tree_made "${_netsnmp_out}/tree/.brenvik-series")
set(_netsnmp_args "${PROJECT_SOURCE_DIR}" "${BRENVIK_NETSNMP_SOURCE}" "${BRENVIK_NETSNMP_CACHE}" "${_netsnmp_out}"
    "${CMAKE_C_COMPILER}"
    "${BRENVIK_NETSNMP_CFLAGS} ${BRENVIK_NETSNMP_SANITIZE_CFLAGS} ${BRENVIK_NETSNMP_HARDENING_CFLAGS}")
set(_netsnmp_depends ${_netsnmp_inputs} "${PROJECT_SOURCE_DIR}/cmake/netsnmp-build.sh"
    "${PROJECT_SOURCE_DIR}/snmpext/netsnmp-debian-version" "${_netsnmp_changelog}")

# Two steps: the configured and patched tree (its headers), then the library.
add_custom_command(
    OUTPUT "${_netsnmp_stamp}"
    COMMAND "${PROJECT_SOURCE_DIR}/cmake/netsnmp-build.sh" --tree-only ${_netsnmp_args}
    BYPRODUCTS "${_netsnmp_tree_made}"
    DEPENDS ${_netsnmp_depends}
    COMMENT "Configuring and patching the Net-SNMP library"
    USES_TERMINAL VERBATIM)
add_custom_target(netsnmp_tree DEPENDS "${_netsnmp_stamp}")
add_custom_command(
    OUTPUT "${_netsnmp_lib}"
    COMMAND "${PROJECT_SOURCE_DIR}/cmake/netsnmp-build.sh" ${_netsnmp_args}
    DEPENDS "${_netsnmp_stamp}" ${_netsnmp_depends}
    COMMENT "Building the patched Net-SNMP library"
    USES_TERMINAL VERBATIM)
add_custom_target(netsnmp_build DEPENDS "${_netsnmp_lib}")

file(MAKE_DIRECTORY "${_netsnmp_out}/tree/include")
add_library(netsnmp_archive STATIC IMPORTED GLOBAL)
set_target_properties(netsnmp_archive PROPERTIES IMPORTED_LOCATION "${_netsnmp_lib}")
add_library(netsnmp INTERFACE)
target_include_directories(netsnmp SYSTEM INTERFACE "${_netsnmp_out}/tree/include")
target_link_libraries(netsnmp INTERFACE netsnmp_archive OpenSSL::Crypto)

# Configuring the library runs for a minute or two on one core.  With Ninja,
# whose build is one graph of files, only what needs the library waits for
# it: the sources of the targets that link `netsnmp` themselves (they include
# its headers) wait for the patched tree, and each link waits for the archive
# it names.  Everything else compiles meanwhile.  Other generators order
# whole targets: there, everything that links `netsnmp` waits for both.
if(CMAKE_GENERATOR MATCHES "Ninja")
    function(_brenvik_netsnmp_header_users dir)
        get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(t ${_targets})
            get_target_property(_libs ${t} LINK_LIBRARIES)
            if(NOT "netsnmp" IN_LIST _libs)
                continue()
            endif()
            get_target_property(_sources ${t} SOURCES)
            get_target_property(_source_dir ${t} SOURCE_DIR)
            foreach(f ${_sources})
                if(NOT IS_ABSOLUTE "${f}")
                    set(f "${_source_dir}/${f}")
                endif()
                set_property(SOURCE "${f}" TARGET_DIRECTORY ${t} APPEND PROPERTY OBJECT_DEPENDS "${_netsnmp_tree_made}")
            endforeach()
        endforeach()
        get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
        foreach(d ${_subdirs})
            _brenvik_netsnmp_header_users("${d}")
        endforeach()
    endfunction()
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _brenvik_netsnmp_header_users "${PROJECT_SOURCE_DIR}")
else()
    add_dependencies(netsnmp netsnmp_build)
endif()

# Sources inside the library (snmpext/) use these to reach its private headers.
set(BRENVIK_NETSNMP_TREE "${_netsnmp_out}/tree" CACHE INTERNAL "")
