# cmake -DSOURCE=DIR -DWORK=DIR -DGENERATOR=NAME -DCXX=PATH -DCC=PATH -P check.cmake
# The game added to another project with add_subdirectory(): it configures, keeps everything it
# makes in its own binary folder (none of it in the other project's), and leaves that project's
# build type and test suites alone.
file(REMOVE_RECURSE ${WORK})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/embedding -B ${WORK} -G ${GENERATOR}
        -DMELVANE_SOURCE=${SOURCE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the other project does not configure:\n${out}")
endif()
foreach(ours settings Resources content_build)
    if(EXISTS ${WORK}/${ours})
        message(FATAL_ERROR "${ours}/ is in the other project's binary folder, not in melvane/")
    endif()
endforeach()
if(NOT EXISTS ${WORK}/melvane/settings/BuildSettingsValues.h)
    message(FATAL_ERROR "the game's build settings are not in its own binary folder")
endif()
file(STRINGS ${WORK}/CMakeCache.txt lines REGEX "^(CMAKE_BUILD_TYPE|MELVANE_BUILD_TESTS):")
if(NOT lines MATCHES "CMAKE_BUILD_TYPE:STRING=;" OR NOT lines MATCHES "MELVANE_BUILD_TESTS:BOOL=OFF")
    message(FATAL_ERROR "the other project's build type or tests were changed: ${lines}")
endif()
