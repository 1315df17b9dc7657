# wj_link_archive(PREFIX): the imported target PkgConfig::PREFIX of a pkg_check_modules() call
# links the module's archive, with the libraries the archive needs, when the archive is installed;
# otherwise it stays as pkg-config found it.
function(wj_link_archive prefix)
    set(libraries ${${prefix}_STATIC_LIBRARIES})
    list(POP_FRONT libraries name)
    find_library(${prefix}_ARCHIVE NAMES lib${name}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS} ${${prefix}_LIBRARY_DIRS}
                 NO_DEFAULT_PATH)
    if(NOT ${prefix}_ARCHIVE)
        find_library(${prefix}_ARCHIVE NAMES lib${name}.a)
    endif()
    if(${prefix}_ARCHIVE)
        set_target_properties(PkgConfig::${prefix} PROPERTIES INTERFACE_LINK_LIBRARIES
                                                              "${${prefix}_ARCHIVE};${libraries}")
    endif()
endfunction()
