#pragma once
// Where the water of every subbasin goes, as the routing network gives it;
// the routing fills it, irrigation reads it to take river water upstream
// before downstream.  It lives with irrigation, the lower of its two users, so
// that both can include it.
#include <cstdint>

// For every subbasin where its water goes: [0] (2N+1 entries) the tributary
// subbasin indices in the order read, from entry 1 on, 0 after the last;
// [1] (N+1) the index of the subbasin into whose outlet it flows, 0 none;
// [2] (N+1) the number of the description whose target it is, 0 none.
struct routingtarget {
    int32_t* tributaries;
    int32_t* downstream;
    int32_t* description;
};
