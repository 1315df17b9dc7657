#pragma once
// A pool of inactive copies of one template (see pool_of_copies).

#include "util/pool_of_copies.hpp"

namespace wj {

class ObjectPooler : public pool_of_copies {};

} // namespace wj
