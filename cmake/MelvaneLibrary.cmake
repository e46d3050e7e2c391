# melvane_library(NAME SOURCES...): a static library, or an interface library while a folder
# has no sources yet, so that the tree configures at every stage.
function(melvane_library name)
    if(ARGN)
        add_library(${name} STATIC ${ARGN})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
    set(MELVANE_SCOPE ${scope} PARENT_SCOPE)
endfunction()
