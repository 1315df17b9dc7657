#pragma once
// One door to the language's coroutine support: the standard header where the library has it,
// the experimental one where it does not (the browser build's library).

#if __has_include(<coroutine>) && !defined(WJ_FORCE_EXPERIMENTAL_COROUTINES)
#include <coroutine>
namespace wj::co {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
} // namespace wj::co
#else
#include <experimental/coroutine>
namespace wj::co {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace wj::co
#endif
