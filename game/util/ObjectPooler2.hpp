#pragma once
// A second pool kind with the same rules as ObjectPooler, so a scene can tell its pools apart.

#include "util/pool_of_copies.hpp"

namespace wj {

class ObjectPooler2 : public pool_of_copies {};

} // namespace wj
