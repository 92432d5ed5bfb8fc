# SPDX-License-Identifier: BSD-3-Clause
cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh prefix and checks that both programs,
# their manual pages, the desktop entry, icons and metainfo, the bash
# completion, and each package's copyright notices (ours and the statically
# linked library's) are where they belong.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install-check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/brenvik bin/brenvik-poll share/applications/brenvik.desktop
    share/icons/hicolor/scalable/apps/brenvik.svg share/metainfo/example.brenvik.Brenvik.metainfo.xml
    share/man/man1/brenvik.1.gz share/man/man1/brenvik-poll.1.gz
    share/bash-completion/completions/brenvik-poll
    share/doc/brenvik/copyright share/doc/brenvik/changelog.gz
    share/doc/brenvik-poll/copyright share/doc/brenvik-poll/changelog.gz)
foreach(size 16 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/brenvik.png)
endforeach()
foreach(f ${expected})
    if(NOT EXISTS "${PREFIX}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()

# The entry starts the installed program and names the installed icon.
file(STRINGS "${PREFIX}/share/applications/brenvik.desktop" entry)
foreach(line "Exec=brenvik" "Icon=brenvik" "Type=Application")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "desktop entry lacks ${line}")
    endif()
endforeach()

# The copyright file carries the library's notices as well as our licence.
foreach(package brenvik brenvik-poll)
    file(READ "${PREFIX}/share/doc/${package}/copyright" copyright)
    foreach(notice "BSD-3-Clause" "Net-SNMP")
        string(FIND "${copyright}" "${notice}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${package}'s copyright file lacks ${notice}")
        endif()
    endforeach()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
