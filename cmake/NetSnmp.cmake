# The patched Net-SNMP library, built by cmake/netsnmp-build.sh from Debian's
# source package and snmpext/.  The source and the configured tree are kept in
# BRENVIK_NETSNMP_CACHE so that new build trees neither refetch nor
# reconfigure; the patched library is rebuilt whenever the patch series or an
# snmpext/ source changes.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

set(BRENVIK_NETSNMP_CACHE "${PROJECT_SOURCE_DIR}/build/netsnmp-cache"
    CACHE PATH "Where the Net-SNMP source package and its configured trees are kept")
set(BRENVIK_NETSNMP_CFLAGS "" CACHE STRING "Extra C flags for the Net-SNMP library")

set(_netsnmp_out "${CMAKE_BINARY_DIR}/netsnmp")
set(_netsnmp_lib "${_netsnmp_out}/lib/libnetsnmp.a")
file(GLOB _netsnmp_inputs CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/snmpext/patches/*"
    "${PROJECT_SOURCE_DIR}/snmpext/*.c"
    "${PROJECT_SOURCE_DIR}/snmpext/*.h")

add_custom_command(
    OUTPUT "${_netsnmp_lib}"
    COMMAND "${PROJECT_SOURCE_DIR}/cmake/netsnmp-build.sh"
            "${PROJECT_SOURCE_DIR}" "${BRENVIK_NETSNMP_CACHE}" "${_netsnmp_out}"
            "${CMAKE_C_COMPILER}" "${BRENVIK_NETSNMP_CFLAGS} ${BRENVIK_NETSNMP_SANITIZE_CFLAGS}"
    DEPENDS ${_netsnmp_inputs} "${PROJECT_SOURCE_DIR}/cmake/netsnmp-build.sh"
            "${PROJECT_SOURCE_DIR}/scripts/enable-deb-src.sh"
    COMMENT "Building the patched Net-SNMP library"
    USES_TERMINAL VERBATIM)
add_custom_target(netsnmp_build DEPENDS "${_netsnmp_lib}")

file(MAKE_DIRECTORY "${_netsnmp_out}/tree/include")
add_library(netsnmp_archive STATIC IMPORTED GLOBAL)
set_target_properties(netsnmp_archive PROPERTIES IMPORTED_LOCATION "${_netsnmp_lib}")
add_library(netsnmp INTERFACE)
target_include_directories(netsnmp SYSTEM INTERFACE "${_netsnmp_out}/tree/include")
target_link_libraries(netsnmp INTERFACE netsnmp_archive OpenSSL::Crypto)
add_dependencies(netsnmp netsnmp_build)

# Sources inside the library (snmpext/) use these to reach its private headers.
set(BRENVIK_NETSNMP_TREE "${_netsnmp_out}/tree" CACHE INTERNAL "")
