# cmake -DSOURCE=<source folder> -P check.cmake
# Fails when a file of Classes/, services/ or host/ includes one of the engine's private headers
# (engine/PrivateHeaders.cmake) other than the allowed ones, when an allowed include is no
# longer made, or when a header on the list does not exist (a renamed header would otherwise
# leave the check looking for nothing).
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/engine/PrivateHeaders.cmake)

set(failures "")
foreach(header IN LISTS MELVANE_ENGINE_PRIVATE_HEADERS)
    if(NOT EXISTS ${SOURCE}/${header})
        string(APPEND failures "  ${header} is listed as private but does not exist\n")
    endif()
endforeach()

file(GLOB_RECURSE above LIST_DIRECTORIES false RELATIVE ${SOURCE}
    ${SOURCE}/Classes/*.h ${SOURCE}/Classes/*.cpp
    ${SOURCE}/services/*.h ${SOURCE}/services/*.cpp
    ${SOURCE}/host/*.h ${SOURCE}/host/*.cpp ${SOURCE}/host/*.c)
list(SORT above)
set(seen "")
foreach(file IN LISTS above)
    file(STRINGS ${SOURCE}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]engine/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" header "${line}")
        if(NOT header IN_LIST MELVANE_ENGINE_PRIVATE_HEADERS)
            continue()
        endif()
        if("${file}:${header}" IN_LIST MELVANE_PRIVATE_INCLUDES_ALLOWED)
            list(APPEND seen "${file}:${header}")
        else()
            string(APPEND failures "  ${file} includes ${header}, which is private to the engine\n")
        endif()
    endforeach()
endforeach()

foreach(allowed IN LISTS MELVANE_PRIVATE_INCLUDES_ALLOWED)
    if(NOT allowed IN_LIST seen)
        string(APPEND failures
            "  ${allowed} is allowed in engine/PrivateHeaders.cmake but no longer made: remove it there\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "Private engine headers (engine/PrivateHeaders.cmake):\n${failures}")
endif()
list(LENGTH above count)
message(STATUS "${count} files of Classes/, services/ and host/: no private engine header included but the allowed ones")
