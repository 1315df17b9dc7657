#pragma once
// A pool of inactive copies of one template, shared by the game's two pool kinds: it makes its
// copies before its first frame and hands out a free one on request, growing when none is free.

#include "platform/scene_graph.hpp"

#include <cstdint>
#include <vector>

namespace wj {

class pool_of_copies : public component {
public:
    /// The template the pool copies.
    blueprint pooledObject;
    /// Copies made before the first frame; none when 0 or negative.
    std::int32_t pooledAmount = 0;

    void on_first_frame() override;
    bool has_frame_hooks() const override { return true; }

    /// A free copy: inactive, still in the pool. The caller activates it; deactivating it later
    /// frees it again. Never null: when every copy is in use the pool makes one more.
    entity* GetPooledObject();

    /// The pool's copies in the order they were made.
    const std::vector<entity_ref>& pooled() const { return pooledObjects; }

private:
    entity* add_copy();

    std::vector<entity_ref> pooledObjects;
};

} // namespace wj
