# The Java classes: the host's (host/java), which the phone host and the JNI suite load, and the
# JNI suite's own test hosts (tests/jni/java). They do not depend on the compiler, so a folder
# with MELVANE_SHARED_BUILD takes the jars of that folder (made there by its `content` target)
# rather than compiling them again.
find_package(Java COMPONENTS Development)
if(NOT Java_FOUND)
    return()
endif()
include(UseJava)

file(GLOB_RECURSE host_java CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/java/*.java)
file(GLOB_RECURSE test_java CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/jni/java/*.java)
set(jars melvane_host_java)
if(MELVANE_BUILD_TESTS OR MELVANE_CONTENT_ONLY)
    list(APPEND jars melvane_jni_test_java)
endif()
set(melvane_host_java_SOURCES ${host_java})
set(melvane_jni_test_java_SOURCES ${test_java})

foreach(jar ${jars})
    if(MELVANE_SHARED_BUILD)
        add_custom_target(${jar})
        set_target_properties(${jar} PROPERTIES JAR_FILE ${MELVANE_SHARED_BUILD}/java/${jar}.jar)
        add_dependencies(${jar} content)
    else()
        add_jar(${jar} SOURCES ${${jar}_SOURCES} OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
    endif()
endforeach()
