# Writes the fuzz corpus's copy of the shipped assets, so that it never drifts from assets/:
#   cmake -DASSETS=$PWD/assets -DOUT=$PWD/build/fuzz/fuzz/corpus -P fuzz/shipped_corpus.cmake (absolute paths)
# scene_load/shipped is the bundle of every scene and template (`=== scenes/NAME.json` opens
# each), art/shipped and sounds/shipped the sprite and sound definitions as they are, and
# plain_json/shipped the sprite definitions again (plain JSON with UTF-8 text in it).
file(GLOB scenes RELATIVE "${ASSETS}" "${ASSETS}/scenes/*.json")
file(GLOB templates RELATIVE "${ASSETS}" "${ASSETS}/templates/*.json")
list(SORT templates)
list(SORT scenes)
set(bundle "")
foreach(f IN LISTS templates scenes)
    file(READ "${ASSETS}/${f}" text)
    string(APPEND bundle "=== ${f}\n${text}")
    if(NOT text MATCHES "\n$")
        string(APPEND bundle "\n")
    endif()
endforeach()
file(WRITE "${OUT}/scene_load/shipped" "${bundle}")
configure_file("${ASSETS}/art/sprites.json" "${OUT}/art/shipped" COPYONLY)
configure_file("${ASSETS}/sounds/sounds.json" "${OUT}/sounds/shipped" COPYONLY)
configure_file("${ASSETS}/art/sprites.json" "${OUT}/plain_json/shipped" COPYONLY)
