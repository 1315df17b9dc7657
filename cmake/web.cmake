# The browser build (tools/web-build): emscripten's toolchain, the libraries that tools/web-build
# built from Debian's sources under WJ_WEB_PREFIX, the same target names as the native build,
# and the page's link settings. No threads, no Redis.

if(NOT EMSCRIPTEN)
    message(FATAL_ERROR "WJ_WEB wants emscripten's toolchain; build the page with tools/web-build")
endif()
set(WJ_WEB_PREFIX "" CACHE PATH "Where tools/web-build installed the browser's libraries")
set(WJ_WEB_OUT "${CMAKE_BINARY_DIR}/page" CACHE PATH "Where the page (index.html and its files) is written")
if(NOT EXISTS "${WJ_WEB_PREFIX}/lib/libSDL2.a")
    message(FATAL_ERROR "WJ_WEB_PREFIX (${WJ_WEB_PREFIX}) holds no libraries; build the page with tools/web-build")
endif()

set(WJ_REDIS OFF)
# The engine reports errors by throwing.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Emscripten's libc++ has its coroutines in <experimental/coroutine> only.
list(APPEND WJ_WARNINGS -Wno-deprecated-experimental-coroutine)
set(WJ_ASSETS_DIR "/assets")

# wj_web_library(TARGET INCLUDE_SUBDIRS LIBS...): a library of the prefix under a native name.
function(wj_web_library target include_subdirs)
    set(includes "${WJ_WEB_PREFIX}/include")
    foreach(sub IN LISTS include_subdirs)
        list(APPEND includes "${WJ_WEB_PREFIX}/include/${sub}")
    endforeach()
    set(libs)
    foreach(lib IN LISTS ARGN)
        list(APPEND libs "${WJ_WEB_PREFIX}/lib/${lib}")
    endforeach()
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}"
                                               INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()

wj_web_library(SDL2::SDL2 SDL2 libSDL2.a)
wj_web_library(PkgConfig::SDL2_TTF SDL2 libSDL2_ttf.a libfreetype.a)
wj_web_library(PkgConfig::PNG "" libpng.a libz.a)
wj_web_library(PkgConfig::SQLITE3 "" libsqlite3.a)
wj_web_library(box2d::box2d "" libbox2d.a)
wj_web_library(nlohmann_json::nlohmann_json "")
add_library(Threads::Threads INTERFACE IMPORTED)

# wj_web_page(TARGET): links TARGET as the page's script, with the assets and the fonts preloaded
# into its file system, and writes index.html beside it.
function(wj_web_page target)
    set(web "${CMAKE_SOURCE_DIR}/app/web")
    # SDL's browser audio calls these from JavaScript. A '$' would not survive the build
    # tool's shell, so the list goes through a file.
    set(funcs "${CMAKE_BINARY_DIR}/web_library_funcs.json")
    file(WRITE "${funcs}" "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
    set(fonts /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
    set(preload "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets")
    foreach(font IN LISTS fonts)
        if(NOT EXISTS "${font}")
            message(FATAL_ERROR "${font} is missing: install fonts-dejavu-core")
        endif()
        list(APPEND preload "SHELL:--preload-file ${font}@${font}")
    endforeach()
    file(GLOB_RECURSE assets CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/assets/*")
    set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${WJ_WEB_OUT}"
                                               LINK_DEPENDS "${web}/pre.js;${web}/index.html;${assets}")
    target_link_options(${target} PRIVATE -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -lidbfs.js
                        "SHELL:-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${funcs}" "SHELL:--pre-js ${web}/pre.js"
                        ${preload})
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different
                       "${web}/index.html" "${WJ_WEB_OUT}/index.html")
endfunction()
