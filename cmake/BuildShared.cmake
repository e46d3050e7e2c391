# cmake -DSOURCE=DIR -DSHARED=DIR -DGENERATOR=NAME [-DSETTINGS=NAME=VALUE|...] -P BuildShared.cmake
# Brings a MELVANE_CONTENT_ONLY build folder (the content and the Java classes that other build
# folders share) up to date: configures it when it is new, with the content settings of the
# tree that asks (SETTINGS), then builds it. A tree whose content settings differ from the
# folder's is refused. Build folders that build at the same time take turns through a lock, so
# only one build runs in it at a time.
foreach(var SOURCE SHARED GENERATOR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "BuildShared.cmake: ${var} is not set")
    endif()
endforeach()

file(MAKE_DIRECTORY ${SHARED})
file(LOCK ${SHARED}/.melvane-shared.lock GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
if(NOT locked STREQUAL "0")
    message(FATAL_ERROR "${SHARED}: could not take its lock: ${locked}")
endif()

string(REPLACE "|" ";" settings "${SETTINGS}")
set(cache ${SHARED}/CMakeCache.txt)
if(EXISTS ${cache})
    # Content of other sources, or a full build of these, is not ours to take.
    file(STRINGS ${cache} home REGEX "^CMAKE_HOME_DIRECTORY:INTERNAL=")
    file(STRINGS ${cache} only REGEX "^MELVANE_CONTENT_ONLY:BOOL=")
    string(REGEX REPLACE "^[^=]*=" "" home "${home}")
    file(REAL_PATH "${home}" home)
    file(REAL_PATH "${SOURCE}" source)
    if(NOT home STREQUAL source OR NOT only MATCHES "=(ON|TRUE|1)$")
        message(FATAL_ERROR "${SHARED} is not a content-only build folder of ${SOURCE} "
            "(MELVANE_CONTENT_ONLY=ON): remove it or name another in MELVANE_SHARED_BUILD")
    endif()
    foreach(setting ${settings})
        string(REGEX REPLACE "=.*" "" name "${setting}")
        string(REGEX REPLACE "^[^=]*=" "" wanted "${setting}")
        file(STRINGS ${cache} line REGEX "^${name}:[A-Z]+=")
        string(REGEX REPLACE "^[^=]*=" "" made "${line}")
        if(NOT made STREQUAL wanted)
            message(FATAL_ERROR "${SHARED} holds content made with ${name}=${made}, this build "
                "folder wants ${name}=${wanted}: give it a MELVANE_SHARED_BUILD of its own "
                "(or an empty one, to make its content itself)")
        endif()
    endforeach()
else()
    set(given)
    foreach(setting ${settings})
        list(APPEND given "-D${setting}")
    endforeach()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SHARED} -G ${GENERATOR}
            -DMELVANE_CONTENT_ONLY=ON ${given}
        OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${SHARED}: configuring the shared content failed")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SHARED} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${SHARED}: building the shared content failed")
endif()
