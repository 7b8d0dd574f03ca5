#pragma once
// Weighting of a cell between its own regression region and its nearest other
// regions (distances in cells, m the transition distance in cells).

// Two regions: the weight of the own region for the truncated distance d to
// the other region (0.5 at d = 0, 1 at d = m and beyond); the other region
// gets 1 minus it.
double OwnRegionWeight(double d, double m);

// Three regions: weights of the own, second and third region for the exact
// distances d2 and d3 to the nearest cells of the second and third region.
void ThreeRegionWeights(double m, double d2, double d3, double& w1, double& w2, double& w3);
