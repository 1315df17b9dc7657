# The browser build (tools/web-build): emscripten's toolchain, the libraries that tools/web-build
# built from Debian's sources under WJ_WEB_PREFIX, the same target names as the native build,
# and the page's link settings. No threads, no Redis.

if(NOT EMSCRIPTEN)
    message(FATAL_ERROR "WJ_WEB wants emscripten's toolchain; build the page with tools/web-build")
endif()
set(WJ_WEB_PREFIX "" CACHE PATH "Where tools/web-build installed the browser's libraries")
set(WJ_WEB_OUT "${CMAKE_BINARY_DIR}/page" CACHE PATH "Where the page (index.html and its files) is written")
option(WJ_WEB_FUNCTION_NAMES "Keep the code's function names in the wasm, for the browser's profiles" OFF)
if(NOT EXISTS "${WJ_WEB_PREFIX}/lib/libSDL2.a")
    message(FATAL_ERROR "WJ_WEB_PREFIX (${WJ_WEB_PREFIX}) holds no libraries; build the page with tools/web-build")
endif()

set(WJ_REDIS OFF)
# The engine reports errors by throwing: with WebAssembly's own exceptions, so a call that may
# throw costs nothing until it does (emscripten's JavaScript-based ones send every such call out
# through JavaScript and back).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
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

# The fonts cut to the characters the game can draw: every character of the assets and of the
# code (its texts among them), and printable ASCII for players' names. Same paths as Debian's.
find_program(WJ_PYFTSUBSET pyftsubset)
if(NOT WJ_PYFTSUBSET)
    message(FATAL_ERROR "pyftsubset is missing: install fonttools")
endif()
set(WJ_WEB_ICONS "" CACHE FILEPATH "The native walljump-icons program that draws the page's icons")
if(NOT EXISTS "${WJ_WEB_ICONS}")
    message(FATAL_ERROR "WJ_WEB_ICONS (${WJ_WEB_ICONS}) is no program; build the page with tools/web-build")
endif()

# wj_web_page(TARGET): links TARGET as the page's script, with the assets and the cut fonts
# preloaded into its file system, and writes beside it index.html, the manifest, the icons and
# the service worker, all stamped with one version key of the build's files.
function(wj_web_page target)
    set(web "${CMAKE_SOURCE_DIR}/app/web")
    # SDL's browser audio calls these from JavaScript. A '$' would not survive the build
    # tool's shell, so the list goes through a file.
    set(funcs "${CMAKE_BINARY_DIR}/web_library_funcs.json")
    file(WRITE "${funcs}" "[\"$autoResumeAudioContext\", \"$dynCall\", \"$stringToNewUTF8\"]\n")

    file(GLOB_RECURSE assets CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/assets/*")
    file(GLOB_RECURSE code CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/game/*.cpp" "${CMAKE_SOURCE_DIR}/game/*.hpp"
         "${CMAKE_SOURCE_DIR}/engine/*.cpp" "${CMAKE_SOURCE_DIR}/app/*.cpp")
    set(chars "${CMAKE_BINARY_DIR}/font_chars.txt")
    add_custom_command(OUTPUT "${chars}" COMMAND python3 "${CMAKE_SOURCE_DIR}/cmake/web_font_chars.py" "${chars}"
                       ${assets} ${code} DEPENDS "${CMAKE_SOURCE_DIR}/cmake/web_font_chars.py" ${assets} ${code}
                       COMMENT "The characters the game can draw")
    set(preload "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets")
    set(cut_fonts)
    foreach(name DejaVuSans DejaVuSans-Bold)
        set(font "/usr/share/fonts/truetype/dejavu/${name}.ttf")
        if(NOT EXISTS "${font}")
            message(FATAL_ERROR "${font} is missing: install fonts-dejavu-core")
        endif()
        set(cut "${CMAKE_BINARY_DIR}/fonts/${name}.ttf")
        add_custom_command(OUTPUT "${cut}" COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/fonts"
                           COMMAND "${WJ_PYFTSUBSET}" "${font}" "--text-file=${chars}" "--unicodes=U+0020-007E"
                                   "--output-file=${cut}" --layout-features=* --no-hinting --desubroutinize
                           DEPENDS "${font}" "${chars}" COMMENT "Cutting ${name} to the game's characters")
        list(APPEND cut_fonts "${cut}")
        list(APPEND preload "SHELL:--preload-file ${cut}@${font}")
    endforeach()
    add_custom_target(${target}_fonts DEPENDS ${cut_fonts})
    add_dependencies(${target} ${target}_fonts)

    set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${WJ_WEB_OUT}"
                                               LINK_DEPENDS "${web}/pre.js;${assets};${cut_fonts}")
    # WebGL's extensions are left as they come: SDL's renderer draws with WebGL 1's own calls, and
    # enabling every extension the browser offers is a good part of making the context.
    target_link_options(${target} PRIVATE -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
                        -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
                        "SHELL:-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${funcs}" "SHELL:--pre-js ${web}/pre.js"
                        ${preload})
    if(WJ_WEB_FUNCTION_NAMES)
        # A name section for the browser's traces and profiles; the code is built as the page's.
        target_link_options(${target} PRIVATE --profiling-funcs)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND "${WJ_WEB_ICONS}" "${CMAKE_SOURCE_DIR}/assets/art/sprites.json" "${WJ_WEB_OUT}"
                       COMMENT "The home-screen icons, from the character's art")
    # Stamped after every build: the page's own files change the page without relinking.
    add_custom_target(${target}_page ALL
                      COMMAND ${CMAKE_COMMAND} -D "web=${web}" -D "out=${WJ_WEB_OUT}" -P
                              "${CMAKE_SOURCE_DIR}/cmake/web_page_files.cmake"
                      DEPENDS "${web}/index.html" "${web}/sw.js" "${web}/manifest.webmanifest"
                              "${web}/page_sound.js" "${web}/sound_worklet.js" "${web}/page_module.js"
                              "${web}/game_worker.js" ${target})
endfunction()
