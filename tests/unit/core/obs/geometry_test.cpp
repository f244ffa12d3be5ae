/*
 * Checks the geometry used to put a browser source on the OBS canvas. place_new_source picks a
 * free cell of a four-column grid counted from the lower-right corner and fits an optional crop
 * into it. crop_transform scales a crop to the source's settings size and gives a position and
 * scale that keep the box's lower-right corner. round_to_u32 rounds into the unsigned 32-bit
 * range. Each table row is compared field by field with exact floating-point equality, and
 * SCOPED_TRACE names the row that fails.
 */
#include "core/obs/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace parvel::obs {
namespace {

// Rectangles exactly on the first `n` cells of a grid with cells cw x ch on a W x H canvas.
std::vector<CanvasRect> cover(int n, double W, double H, double cw, double ch) {
    std::vector<CanvasRect> rects;
    // Cell i sits in column i % 4 from the right and row i / 4 from the bottom. For example, i = 5
    // on 1920 x 1080 with 480 x 270 cells gives x = 1920 - 2 × 480 = 960 and y = 1080 - 2 × 270 =
    // 540.
    for (int i = 0; i < n; ++i) rects.push_back({W - (i % 4 + 1) * cw, H - (i / 4 + 1) * ch, cw, ch});
    return rects;
}

// One expected placement: taken holds the rectangles already on the canvas, and index, x, y and
// scale are what place_new_source must return.
struct PlaceCase {
    const char* name;
    double W, H;
    std::vector<CanvasRect> taken;
    std::optional<Crop> crop;
    std::uint64_t index;
    double x, y, scale;
};

// A cell is a quarter of the canvas wide and that width × 1080 / 1920 tall, and scale is cell
// width / 1920, so 1280 wide gives 320 / 1920 = 1/6. A 3 px overlap in both directions takes a
// cell, while 2 px or NaN coordinates take nothing. When every cell is taken, the first cell is
// used again.
TEST(PlaceNewSource, PicksTheFirstFreeCellAndFitsTheCrop) {
    // At 1920 x 200 not even one 270 px row fits, so the only cell is the origin and it is
    // returned even when taken.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A crop is fitted into a box one cell wide and up to two cells tall, clamped to the canvas
    // top. For example, Crop{480, 0, 480, 0} leaves 960 x 1080, so scale = min(480 / 960, 540 /
    // 1080) = 0.5 and y = 1080 - 540. A crop leaving no width counts as 1 unit, giving x = 1920 -
    // 0.5. In the 1366 top row the box shrinks to 192.09375 - 0.375 = 191.71875, so scale =
    // 191.71875 / 1080.
    const PlaceCase cases[] = {
        {"empty scene", 1920, 1080, {}, std::nullopt, 0, 1440, 810, 0.25},
        {"cell 0 taken", 1920, 1080, {{1440, 810, 480, 270}}, std::nullopt, 1, 960, 810, 0.25},
        {"first row taken wraps upwards", 1920, 1080, cover(4, 1920, 1080, 480, 270), std::nullopt, 4, 1440, 540, 0.25},
        {"fifteen taken", 1920, 1080, cover(15, 1920, 1080, 480, 270), std::nullopt, 15, 0, 0, 0.25},
        {"full grid goes on the first cell", 1920, 1080, cover(16, 1920, 1080, 480, 270), std::nullopt, 0, 1440, 810,
         0.25},
        {"2 px overlap does not take a cell", 1920, 1080, {{1438, 808, 480, 270}}, std::nullopt, 1, 960, 810, 0.25},
        {"3 px overlap takes it", 1920, 1080, {{1437, 810, 480, 270}}, std::nullopt, 2, 480, 810, 0.25},
        {"2 px overlap upwards", 1920, 1080, {{1440, 808, 480, 270}, {960, 810, 480, 270}}, std::nullopt, 2, 480, 810,
         0.25},
        {"overlap in one direction only", 1920, 1080, {{1440, 0, 480, 100}}, std::nullopt, 0, 1440, 810, 0.25},
        {"a NaN rectangle takes nothing", 1920, 1080, {{nan, nan, 480, 270}}, std::nullopt, 0, 1440, 810, 0.25},
        {"hidden and foreign rectangles count alike", 1920, 1080, {{1500, 850, 100, 100}}, std::nullopt, 1, 960, 810,
         0.25},
        {"1280 x 720", 1280, 720, cover(15, 1280, 720, 320, 180), std::nullopt, 15, 0, 0, 0.16666666666666666},
        // Row 3 sticks out 0.375 px above the top and still counts.
        {"1366 x 768 fits four rows", 1366, 768, cover(15, 1366, 768, 341.5, 192.09375), std::nullopt, 15, 0, -0.375,
         0.17786458333333333},
        {"1366 x 768 full", 1366, 768, cover(16, 1366, 768, 341.5, 192.09375), std::nullopt, 0, 1024.5, 575.90625,
         0.17786458333333333},
        // Row 3 would stick out 1 px: three rows only.
        {"1920 x 1079, eleven taken", 1920, 1079, cover(11, 1920, 1079, 480, 270), std::nullopt, 11, 0, 269, 0.25},
        {"1920 x 1079, twelve taken", 1920, 1079, cover(12, 1920, 1079, 480, 270), std::nullopt, 0, 1440, 809, 0.25},
        {"1920 x 200: the whole canvas is the cell", 1920, 200, {{1440, 0, 480, 200}}, std::nullopt, 0, 0, 0, 0.25},
        {"zero crop is no crop", 1920, 1080, {}, Crop{0, 0, 0, 0}, 0, 1440, 810, 0.25},
        {"crop two cells tall", 1920, 1080, {}, Crop{480, 0, 480, 0}, 0, 1440, 540, 0.5},
        {"crop of the top half", 1920, 1080, {}, Crop{0, 540, 0, 0}, 0, 1440, 945, 0.25},
        {"crop in the top row stays inside", 1920, 1080, cover(12, 1920, 1080, 480, 270), Crop{480, 0, 480, 0}, 12,
         1680, 0, 0.25},
        {"crop wider than the picture counts as 1", 1920, 1080, {}, Crop{1920, 0, 0, 0}, 0, 1919.5, 540, 0.5},
        {"crop sums past the picture", 1920, 1080, {}, Crop{1500, 0, 1500, 0}, 0, 1919.5, 540, 0.5},
        {"1366 x 768 crop in the top row", 1366, 768, cover(15, 1366, 768, 341.5, 192.09375), Crop{480, 0, 480, 0},
         15, 171.08333333333334, 0, 0.1775173611111111},
        {"1920 x 200 crop", 1920, 200, {}, Crop{480, 0, 480, 0}, 0, 1742.2222222222222, 0, 0.18518518518518517},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = place_new_source(c.W, c.H, c.taken, c.crop);
        EXPECT_EQ(p.index, c.index);
        // EXPECT_EQ compares doubles exactly, so expected values are written to full precision,
        // such as 1/6 as 0.16666666666666666.
        EXPECT_EQ(p.transform.x, c.x);
        EXPECT_EQ(p.transform.y, c.y);
        EXPECT_EQ(p.transform.scale, c.scale);
        // An all-zero crop is treated as no crop, so the transform must carry nullopt for it and
        // the given crop otherwise.
        const bool cropped = c.crop && *c.crop != Crop{};
        EXPECT_EQ(p.transform.crop, cropped ? c.crop : std::nullopt);
    }
}

TEST(PlaceNewSource, CanvasThatIsNotANumberUsesTheFirstCell) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<CanvasRect> taken{{0, 0, 10, 10}};
    const auto p = place_new_source(1920, nan, taken, std::nullopt);
    EXPECT_EQ(p.index, 0u);
    EXPECT_EQ(p.transform.x, 0);
    EXPECT_EQ(p.transform.y, 0);
}

// pixels is crop scaled by the settings width / 1920 horizontally (480 × 800 / 1920 = 200), and x,
// y and scale are the expected transform.
struct CropCase {
    const char* name;
    CanvasRect rect;
    double sw, sh;
    Crop crop;
    Crop pixels;
    double x, y, scale;
};

TEST(CropTransform, KeepsTheLowerRightCornerAndConvertsTheCrop) {
    const CanvasRect cell0{1440, 810, 480, 270};
    // For the 800 x 600 source, cropping 200 px leaves 600 x 600, so scale = min(480 / 600, 540 /
    // 600) = 0.8 and y = 1080 - 480 = 600. For the clamped box, the cell bottom at 370 caps the
    // height at 370, so scale = min(480 / 960, 370 / 1080) and x = 1920 - 960 × scale. A 0 x 0
    // remainder counts as 1 x 1, so scale = min(480, 540) = 480.
    const CropCase cases[] = {
        {"full-size source", cell0, 1920, 1080, {480, 0, 480, 0}, {480, 0, 480, 0}, 1440, 540, 0.5},
        {"800 x 600 source", cell0, 800, 600, {480, 0, 0, 0}, {200, 0, 0, 0}, 1440, 600, 0.8},
        {"zero crop still sent, whole picture fitted", cell0, 1920, 1080, {0, 0, 0, 0}, {0, 0, 0, 0}, 1440, 810, 0.25},
        {"1.5 rounds away from zero", cell0, 960, 1080, {3, 0, 0, 0}, {2, 0, 0, 0}, 1441, 540, 0.5},
        // 180 x (336 / 1920) is 31.4999... when divided first; multiplying first would give 31.5 -> 32.
        {"divide first", cell0, 336, 1080, {180, 0, 0, 0}, {31, 0, 0, 0}, 1767.5, 540, 0.5},
        // The box may be two cells tall but never reaches above the canvas top.
        {"box clamped to the canvas top", {1440, 100, 480, 270}, 1920, 1080, {480, 0, 480, 0}, {480, 0, 480, 0},
         1591.111111111111, 0, 0.3425925925925926},
        {"larger source keeps its size", {960, 540, 960, 540}, 1920, 1080, {0, 540, 0, 0}, {0, 540, 0, 0}, 960, 810,
         0.5},
        {"crop past the picture counts as 1", cell0, 1920, 1080, {1920, 1080, 0, 0}, {1920, 1080, 0, 0}, 1440, 600,
         480},
        {"huge values saturate", cell0, 1e10, 1080, {4294967295u, 0, 0, 0}, {4294967295u, 0, 0, 0},
         1920 - (1e10 - 4294967295.0) * (480 / (1e10 - 4294967295.0)), 1080 - 1080 * (480 / (1e10 - 4294967295.0)),
         480 / (1e10 - 4294967295.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = crop_transform(1920, c.rect, c.sw, c.sh, c.crop);
        EXPECT_EQ(t.crop, c.pixels);
        EXPECT_EQ(t.scale, c.scale);
        EXPECT_EQ(t.x, c.x);
        EXPECT_EQ(t.y, c.y);
    }
}

TEST(CropTransform, SettingsSizeThatIsNotANumberGivesZeroCrop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto t = crop_transform(1920, {1440, 810, 480, 270}, nan, 1080, Crop{3, 0, 5, 0});
    EXPECT_EQ(t.crop, (Crop{0, 0, 0, 0}));
    EXPECT_EQ(t.scale, 0.5);  // min(480 / 1, 540 / 1080): the NaN width counts as 1 visible unit
}

// Halves round away from zero, negatives and NaN give 0, and anything at or above 4294967295,
// including 1e20 and infinity, saturates at 4294967295.
TEST(RoundToU32, HalvesAwayFromZeroAndSaturates) {
    const std::pair<double, std::uint32_t> cases[] = {
        {0.5, 1}, {1.5, 2}, {2.5, 3}, {2.4999, 2}, {-0.4, 0}, {-7, 0}, {4294967295.4, 4294967295u},
        {1e20, 4294967295u}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 4294967295u},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(round_to_u32(v), want) << v;
}

}  // namespace
}  // namespace parvel::obs
