// Bilinear interpolation between look-up stations.
#include "meteo/bilinear.h"

#include <initializer_list>

#include "meteo/stationmesh.h"

int MeshNeighbours::East(int k) const {
    // Station arrays start at 1, so index 0 has no position to search from; returning 0 lets
    // ChooseCorners chain searches through a missing neighbour.
    if (k == 0) return 0;
    // The box is centred one spacing east of station k: with spacing 1000 and tolerance 0.1, it
    // spans 900 to 1100 in x and -100 to 100 in y.
    return FindStationInBox(n, x, y, x[k], y[k], (1 - tolerance) * spacingX,
                            (1 + tolerance) * spacingX, -tolerance * spacingY,
                            tolerance * spacingY);
}

int MeshNeighbours::West(int k) const {
    if (k == 0) return 0;
    return FindStationInBox(n, x, y, x[k], y[k], -(1 + tolerance) * spacingX,
                            -(1 - tolerance) * spacingX, -tolerance * spacingY,
                            tolerance * spacingY);
}

int MeshNeighbours::North(int k) const {
    if (k == 0) return 0;
    return FindStationInBox(n, x, y, x[k], y[k], -tolerance * spacingX, tolerance * spacingX,
                            (1 - tolerance) * spacingY, (1 + tolerance) * spacingY);
}

int MeshNeighbours::South(int k) const {
    if (k == 0) return 0;
    return FindStationInBox(n, x, y, x[k], y[k], -tolerance * spacingX, tolerance * spacingX,
                            -(1 + tolerance) * spacingY, -(1 - tolerance) * spacingY);
}

LookupCorners ChooseCorners(const MeshNeighbours& mesh, double px, double py) {
    LookupCorners c;
    // 1. The nearest station; of equal distances the first wins.
    int k = 0;
    double best = 0.0;
    for (int j = 1; j <= mesh.n; ++j) {
        const double dx = mesh.x[j] - px, dy = mesh.y[j] - py;
        const double q = dx * dx + dy * dy;
        // The k == 0 test accepts the first station at any distance, since best holds no distance
        // yet.
        if (k == 0 || q < best) {
            k = j;
            best = q;
        }
    }
    // An empty mesh leaves all four corners 0, which BilinearBlend answers with false.
    if (k == 0) return c;

    // 2. Its quadrant decides its corner.  On the station's own column (row)
    //    it is the western (southern) corner unless the mesh ends east (north)
    //    of it.
    const double dx = mesh.x[k] - px, dy = mesh.y[k] - py;
    // With columns at 0, 1000 and 2000 and px = 2000, East(k) is 0, so k becomes an eastern corner
    // and West(k) can still find the column at 1000.
    const bool east = dx > 0.0 || (dx == 0.0 && mesh.East(k) == 0);
    const bool north = dy > 0.0 || (dy == 0.0 && mesh.North(k) == 0);
    if (east && north) {
        c.ne = k;
        c.nw = mesh.West(k);
        // The diagonal corner is reached through a neighbour, so a missing nw leaves sw 0 too.
        c.sw = mesh.South(c.nw);
        c.se = mesh.South(k);
    } else if (east) {
        c.se = k;
        c.ne = mesh.North(k);
        c.sw = mesh.West(k);
        c.nw = mesh.North(c.sw);
    } else if (north) {
        c.nw = k;
        c.ne = mesh.East(k);
        c.sw = mesh.South(k);
        c.se = mesh.East(c.sw);
    } else {
        c.sw = k;
        c.nw = mesh.North(k);
        c.se = mesh.East(k);
        c.ne = mesh.East(c.nw);
    }
    return c;
}

bool BilinearBlend(const LookupCorners& corners, const double* x, const double* y,
                   const double* values, double stationNodata, double px, double py,
                   double& out) {
    // 1. Corners with an invalid value count as missing.
    LookupCorners c = corners;
    for (int* k : {&c.ne, &c.nw, &c.sw, &c.se}) {
        // The comparison is strict: with stationNodata 9999, -9999 still counts as valid and
        // -10000 does not.
        if (*k != 0 && values[*k] < -stationNodata) *k = 0;
    }
    // 2. One station for all four corners: its value.
    if (c.ne == c.nw && c.ne == c.sw && c.ne == c.se) {
        // Four missing corners are equal as well, so this must come before values is indexed.
        if (c.ne == 0) return false;
        out = values[c.ne];
        return true;
    }
    // 3.-4. Four corners spanning an area.
    if (c.ne == 0 || c.nw == 0 || c.sw == 0 || c.se == 0) return false;
    const double xNE = x[c.ne], xNW = x[c.nw], yNW = y[c.nw], ySW = y[c.sw];
    // Either equality would make a divisor below zero.
    if (xNE == xNW || ySW == yNW) return false;
    // 5. The blend.
    const double u = (px - xNW) / (xNE - xNW);
    // w grows southwards, from 0 at the northern corners to 1 at the southern: yNW = 1000, ySW = 0
    // and py = 750 give 0.25.
    const double w = (py - yNW) / (ySW - yNW);
    // The weights sum to 1; u = 0.5 and w = 0.25 give 0.375 to each northern corner and 0.125 to
    // each southern one.
    out = (1 - u) * (1 - w) * values[c.nw] + u * (1 - w) * values[c.ne] +
          (1 - u) * w * values[c.sw] + u * w * values[c.se];
    return true;
}
