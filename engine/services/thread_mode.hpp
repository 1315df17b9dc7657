#pragma once
// Whether the services may start threads of their own. The browser build has none: there the
// workers are queues that the main thread drains at the end of each frame.

namespace wj {

#ifdef __EMSCRIPTEN__
inline constexpr bool services_have_threads = false;
#else
inline constexpr bool services_have_threads = true;
#endif

} // namespace wj
