# Run by the browser build after linking (cmake -P, with `web` the page's sources and `out` the
# page's folder): one version key from the bytes of every file the page loads, stamped into
# index.html (the names it loads, ?v=KEY) and into the service worker (the cache it keeps them in).
set(files walljump.js walljump.wasm walljump.data manifest.webmanifest icon-192.png icon-512.png
          icon-maskable-512.png page_sound.js sound_worklet.js page_module.js game_worker.js)
foreach(f manifest.webmanifest page_sound.js sound_worklet.js page_module.js game_worker.js)
    configure_file("${web}/${f}" "${out}/${f}" COPYONLY)
endforeach()
set(all "")
foreach(f IN LISTS files)
    file(SHA256 "${out}/${f}" sum)
    string(APPEND all "${sum}")
endforeach()
file(SHA256 "${web}/index.html" sum)
string(APPEND all "${sum}")
string(SHA256 key "${all}")
string(SUBSTRING "${key}" 0 16 WJ_VERSION)
list(JOIN files "', '" WJ_FILES)
configure_file("${web}/index.html" "${out}/index.html" @ONLY)
configure_file("${web}/sw.js" "${out}/sw.js" @ONLY)
