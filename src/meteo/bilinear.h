#pragma once
// Bilinear interpolation between the four stations of a station mesh that
// surround a point (methods 5 and 6).  Positions are in the rotated frame
// that aligns the mesh with the axes; station arrays are indexed 1..n.

// The four corner stations of a point; 0 = no station.
struct LookupCorners {
    int ne = 0, nw = 0, sw = 0, se = 0;
};

// Neighbour search on the mesh: the station east, west, north or south of a
// station within the boxes of the mean spacing and its tolerance.
struct MeshNeighbours {
    int n = 0;
    const double* x = nullptr;
    const double* y = nullptr;
    double spacingX = 0.0, spacingY = 0.0, tolerance = 0.0;

    // 0 when there is none, also when searched from station 0.
    int East(int k) const;
    int West(int k) const;
    int North(int k) const;
    int South(int k) const;
};

// The corners of the point (px, py): from the nearest station, whose quadrant
// decides which corner it is, the others are searched along the mesh.  A
// point on the line of its nearest station takes that station as the corner
// on the side where the mesh goes on, so that points on the mesh's eastern
// or northern edge get their corners from the inner side.
LookupCorners ChooseCorners(const MeshNeighbours& mesh, double px, double py);

// The bilinear blend of the corners' values at (px, py); false when a corner
// is missing or invalid (value below -N) or the corners span no area, and
// the caller falls back to inverse distance weighting.
bool BilinearBlend(const LookupCorners& corners, const double* x, const double* y,
                   const double* values, double stationNodata, double px, double py,
                   double& out);
