#pragma once
// The small value types every platform header speaks in: world vectors, Euler angles, colours.

#include <cmath>

namespace wj {

struct vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

/// A world vector or a set of Euler angles in degrees (x, y, z). The world is flat: z is 0 for
/// everything the game places.
struct vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend constexpr vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr bool operator==(vec3 a, vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

inline float distance(vec3 a, vec3 b) {
    const vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

/// Four channels from 0 to 1.
struct colour {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    friend constexpr bool operator==(colour p, colour q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
    }
};

constexpr colour lerp(colour from, colour to, float f) {
    return {from.r + (to.r - from.r) * f, from.g + (to.g - from.g) * f, from.b + (to.b - from.b) * f,
            from.a + (to.a - from.a) * f};
}

} // namespace wj
