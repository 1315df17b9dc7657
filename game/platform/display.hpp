#pragma once
// 2D display: sprites, the line display, texts and cameras. All are data on entities that the
// renderer reads each frame.

#include "platform/math.hpp"
#include "platform/scene_graph.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace wj {

/// One piece of generated art, tinted.
class sprite : public component {
public:
    bool has_frame_hooks() const override { return false; }

    std::string art;
    colour tint{};
    /// Drawn over `art` in its own colours, untouched by the tint (only its alpha applies): the
    /// part of a look that must stay visible whatever the tint.
    std::string untinted_art;
    /// Higher orders are drawn over lower ones.
    int order = 0;
    bool flip_x = false;
    bool flip_y = false;
    /// World size of the art at scale 1.
    vec2 size{1.0f, 1.0f};
};

/// A polyline, in world units when `world_space` is set, else in the entity's frame.
class line_display : public component {
public:
    bool has_frame_hooks() const override { return false; }

    void set_world_space(bool on) { world_space_ = on; }
    bool world_space() const { return world_space_; }
    void set_vertex_count(std::size_t n) { vertices_.resize(n); }
    /// Replaces the vertices, at most the vertex count of them.
    void set_vertices(const vec3* first, std::size_t count);
    const std::vector<vec3>& vertices() const { return vertices_; }

    float width = 0.2f;
    colour tint{};
    /// Colour at the far end; the line fades from `tint` to it.
    colour end_tint{1.0f, 1.0f, 1.0f, 0.0f};
    int order = 0;

private:
    bool world_space_ = false;
    std::vector<vec3> vertices_;
};

enum class text_align : std::uint8_t { left, centre, right };

class text_display : public component {
public:
    bool has_frame_hooks() const override { return false; }

    /// Setting the same text again changes nothing.
    void set_text(std::string_view text);
    const std::string& text() const { return text_; }
    /// Grows by one each time the content changes.
    std::uint32_t revision() const { return revision_; }

    float size = 0.6f; // world units, the height of a line
    colour tint{};
    /// Drawn around the letters so the text stays readable over anything behind it; none while
    /// its alpha is 0.
    colour outline{0.0f, 0.0f, 0.0f, 0.0f};
    text_align align = text_align::centre;
    int order = 100;

private:
    std::string text_;
    std::uint32_t revision_ = 0;
};

/// An orthographic camera looking down the z axis at its entity's position.
class camera : public component {
public:
    bool has_frame_hooks() const override { return false; }

    float half_height = 7.0f;
    colour background{0.1f, 0.1f, 0.15f, 1.0f};
    bool main = false;
};

/// The scene's main camera, or null.
camera* main_camera();

} // namespace wj
