#pragma once
// Where a stream stands on the OBS canvas and how it is scaled and cut. Pure arithmetic in double
// precision, in a fixed order of operations (this file must be built without FMA contraction).
#include "core/api/records.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace parvel::obs {

// A rectangle on the canvas in canvas pixels; origin top-left, y downwards.
struct CanvasRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

using api::Crop;

// Top-left position, one scale for both directions, and the crop to set (none: keep the source's).
struct SourceTransform {
    double x = 0, y = 0, scale = 0;
    std::optional<Crop> crop;  // in the source's own pixels
    friend bool operator==(const SourceTransform&, const SourceTransform&) = default;
};

struct Placement {
    std::uint64_t index = 0;  // grid cell, from 0
    SourceTransform transform;
};

// The first free cell of the lower-right grid (four to a row, filling leftwards then upwards) for a
// new 1920 x 1080 source, given the rectangles of the program's sources already in the scene.
Placement place_new_source(double canvas_width, double canvas_height, std::span<const CanvasRect> taken,
                           const std::optional<Crop>& crop);

// The transform that cuts an existing source to `crop` (reference units) while its lower-right corner
// stays where it is. `crop` is in units of the 1920 x 1080 reference picture;
// `settings_width`/`settings_height` are the source's own size.
SourceTransform crop_transform(double canvas_width, const CanvasRect& rect, double settings_width,
                               double settings_height, const Crop& crop);

// round half away from zero, then saturate to 32 bits (not a number gives 0).
std::uint32_t round_to_u32(double v) noexcept;

}  // namespace parvel::obs
