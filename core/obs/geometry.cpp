#include "core/obs/geometry.hpp"

#include <cmath>

namespace parvel::obs {
namespace {

constexpr double kShare = 0.25;        // a stream's width as a share of the canvas width
constexpr double kRefWidth = 1920.0;   // the reference picture
constexpr double kRefHeight = 1080.0;
constexpr double kRowSlack = -0.5;     // how far a row may stick out above the canvas top
constexpr double kOverlap = 2.0;       // pixels two rectangles may share before a cell is taken
constexpr double kMinVisible = 1.0;
constexpr std::uint64_t kPerRow = 4;
// The most cells the search tests. Only a canvas some 36864 times taller than wide has more (an odd
// peer can report one); past them every cell counts as taken, so the answer comes at once.
constexpr std::uint64_t kMaxCellsTested = std::uint64_t{1} << 20;

// min/max that ignore a NaN operand.
double min_of(double a, double b) noexcept {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}
double max_of(double a, double b) noexcept {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

struct Grid {
    double w, h, cw, ch;

    // NaN compares false, so a row whose top is not a number does not fit.
    bool row_fits(std::uint64_t row) const noexcept {
        return h - static_cast<double>(row + 1) * ch >= kRowSlack;
    }
    CanvasRect cell(std::uint64_t i) const noexcept {
        const auto c = static_cast<double>(i % kPerRow);
        const auto r = static_cast<double>(i / kPerRow);
        return {w - (c + 1) * cw, h - (r + 1) * ch, cw, ch};
    }
};

bool takes(const CanvasRect& r, const CanvasRect& cell) noexcept {
    const double ow = min_of(r.x + r.width, cell.x + cell.width) - max_of(r.x, cell.x);
    const double oh = min_of(r.y + r.height, cell.y + cell.height) - max_of(r.y, cell.y);
    return ow > kOverlap && oh > kOverlap;
}

bool is_free(const CanvasRect& cell, std::span<const CanvasRect> taken) noexcept {
    for (const auto& r : taken)
        if (takes(r, cell)) return false;
    return true;
}

}  // namespace

std::uint32_t round_to_u32(double v) noexcept {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);  // halves away from zero
    if (r <= 0) return 0;
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

Placement place_new_source(double canvas_width, double canvas_height, std::span<const CanvasRect> taken,
                           const std::optional<Crop>& crop) {
    const double q = (kShare * canvas_width) / kRefWidth;
    const Grid grid{canvas_width, canvas_height, kRefWidth * q, kRefHeight * q};

    std::uint64_t index = 0;
    if (grid.row_fits(0) && !taken.empty()) {
        for (std::uint64_t i = 0;; ++i) {
            if (is_free(grid.cell(i), taken)) {
                index = i;
                break;
            }
            if (i + 1 == kMaxCellsTested || !grid.row_fits((i + 1) / kPerRow)) {
                index = 0;  // every cell is taken: on top of the first one
                break;
            }
        }
    }

    const CanvasRect box = grid.row_fits(index / kPerRow) ? grid.cell(index)
                                                         : CanvasRect{0, 0, canvas_width, canvas_height};
    const double L = box.x, T = box.y, CW = box.width, CH = box.height;

    if (!crop || *crop == Crop{}) return {index, {L, T, q, std::nullopt}};

    const double vw = max_of((kRefWidth - crop->left) - crop->right, kMinVisible);
    const double vh = max_of((kRefHeight - crop->top) - crop->bottom, kMinVisible);
    const double box_w = CW;
    const double box_h = min_of(2 * CH, T + CH);
    const double scale = min_of(box_w / vw, box_h / vh);
    const double x = (L + CW) - vw * scale;
    const double y = max_of((T + CH) - vh * scale, 0);
    return {index, {x, y, scale, *crop}};
}

SourceTransform crop_transform(double canvas_width, const CanvasRect& rect, double settings_width,
                               double settings_height, const Crop& crop) {
    const double q = (kShare * canvas_width) / kRefWidth;
    const double cw = kRefWidth * q;
    const double ch = kRefHeight * q;

    const double box_w = max_of(rect.width, cw);
    const double box_h = min_of(max_of(rect.height, 2 * ch), rect.y + rect.height);

    const double fx = settings_width / kRefWidth;
    const double fy = settings_height / kRefHeight;
    const Crop px{round_to_u32(crop.left * fx), round_to_u32(crop.top * fy), round_to_u32(crop.right * fx),
                       round_to_u32(crop.bottom * fy)};

    const double vw = max_of((settings_width - px.left) - px.right, kMinVisible);
    const double vh = max_of((settings_height - px.top) - px.bottom, kMinVisible);
    const double scale = min_of(box_w / vw, box_h / vh);
    const double x = (rect.x + rect.width) - vw * scale;
    const double y = max_of((rect.y + rect.height) - vh * scale, 0);
    return {x, y, scale, px};
}

}  // namespace parvel::obs
