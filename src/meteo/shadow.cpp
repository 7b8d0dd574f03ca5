// Terrain shadow of one sun position by ray casting over the elevation model.
#include "meteo/shadow.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kHalfPi = 1.570796326795;
constexpr double kPi = 3.14159265359;
constexpr double kThreeHalfPi = 4.712388980385;
// |cos A| up to cos 45° lets the rays advance column by column, above it row
// by row, so that the cross direction never moves more than one cell a step.
constexpr double kEastWestLimit = 0.707106781;
constexpr double kShaded = 1.0;
constexpr double kLit = 0.0;

// Direction and line-drawing settings of the rays of one sun position.
struct RayPlan {
    int32_t dc = 1;        // +1: sun in the east half, rays run west
    int32_t dr = 1;        // +1: sun in the north half, rays run south
    bool eastWest = true;  // one column per step (else one row per step)
    int64_t shift = 0;     // K: cross-direction moves per `length` steps
    int64_t length = 0;    // line-drawing length: ncols or nrows
    double drop = 0.0;     // dz: fall of the sun line per step
};

RayPlan PlanRays(const ShadowGrids& g, double azimuth, double elevationAngle) {
    RayPlan p;
    // 1. Directions: a ray moves away from the sun.
    p.dc = azimuth <= kPi ? 1 : -1;
    p.dr = (azimuth <= kHalfPi || azimuth > kThreeHalfPi) ? 1 : -1;
    // 2. Mode, shift count and drop per step.
    const double s = std::sin(azimuth);
    const double c = std::cos(azimuth);
    p.eastWest = std::fabs(c) <= kEastWestLimit;
    if (p.eastWest) {
        p.shift = static_cast<int64_t>(std::fabs(g.ncols * c / s));
        p.drop = std::fabs(g.cellsize / s) * std::tan(elevationAngle);
        p.length = g.ncols;
    } else {
        p.shift = static_cast<int64_t>(std::fabs(g.nrows * s / c));
        p.drop = std::fabs(g.cellsize / c) * std::tan(elevationAngle);
        p.length = g.nrows;
    }
    return p;
}

// 4. One ray from (row, col); the starting cell itself is not written.
void CastRay(const ShadowGrids& g, const RayPlan& p, int32_t row, int32_t col) {
    double height = g.elevation[row][col];
    int64_t error = -(p.length / 2);
    int32_t r = row;
    int32_t c = col;
    for (;;) {
        height -= p.drop;
        if (p.eastWest) {
            c -= p.dc;
            error += p.shift;
            if (error >= 0) {
                r += p.dr;
                error -= g.ncols;
            }
        } else {
            r += p.dr;
            error += p.shift;
            if (error >= 0) {
                c -= p.dc;
                error -= g.nrows;
            }
        }
        if (r < 1 || r > g.nrows || c < 1 || c > g.ncols) return;
        if (g.zone[r][c] == g.nodata) continue;
        if (height > g.elevation[r][c]) {
            g.shadow[r][c] = kShaded;
        } else {
            g.shadow[r][c] = kLit;
            height = g.elevation[r][c];
        }
    }
}

}  // namespace

void CastTerrainShadow(const ShadowGrids& g, double azimuth, double elevationAngle) {
    if (g.ncols < 1 || g.nrows < 1) return;
    const RayPlan p = PlanRays(g, azimuth, elevationAngle);

    // 3. Starting cells: along the sun-side column from the far row on, and
    //    along the whole sun-side row, from the far column to the sun side.
    const int32_t farRow = p.dr > 0 ? g.nrows : 1;
    const int32_t sunRow = p.dr > 0 ? 1 : g.nrows;
    const int32_t sunCol = p.dc > 0 ? g.ncols : 1;
    const int32_t farCol = p.dc > 0 ? 1 : g.ncols;
    const int32_t rowStep = sunRow >= farRow ? 1 : -1;
    const int32_t colStep = sunCol >= farCol ? 1 : -1;
    for (int32_t r0 = farRow;; r0 += rowStep) {
        if (r0 == sunRow) {
            for (int32_t c0 = farCol;; c0 += colStep) {
                CastRay(g, p, r0, c0);
                if (c0 == sunCol) break;
            }
            break;
        }
        CastRay(g, p, r0, sunCol);
    }
}
