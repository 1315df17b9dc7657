#pragma once
// Whether this build may start threads. The browser build has none (it is built without
// pthreads): there the services' workers are queues that the main thread drains at the end of
// each frame, the store writes on the main thread, and the sound output opens at once.

namespace wj {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool build_has_threads = false;
#else
inline constexpr bool build_has_threads = true;
#endif

} // namespace wj
