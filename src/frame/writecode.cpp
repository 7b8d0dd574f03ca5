// Output by writecode: modelobject::WriteGridByCode writes a registered grid
// and its derived grids (sums and means over the run, a year, a month or a
// day, minimum and maximum, vegetation-period sum or mean) under the names its
// writecode selects; modelobject::WriteStackByCode does the same for stacks.
#include <cmath>
#include <cstring>
#include <string>

#include "frame/calendar.h"
#include "frame/gridhelp.h"
#include "frame/modobj.h"

namespace {

// Ones digit of the writecode: when and under which name the grid is written.
enum eOnesDigit {
    kNotWritten = 0,
    kEveryStep = 1,
    kEveryStepDated = 2,
    kFromReference = 3,
    kDayEnd = 4,
    kDayEndDated = 5,
    kMonthEndDated = 6,
    kYearEndDated = 7,
    kEveryStepFilled = 8,
};
// Tens digit: 1..4 sums over the run, a year, a month, a day; 5..8 the same as means.
constexpr int kFirstMeanCode = kFirstMeanSumcode;
constexpr int kRunPeriod = 1, kYearPeriod = 2, kMonthPeriod = 3, kDayPeriod = 4;
// Thousands digit: 1 vegetation-period sum, 2 mean.
constexpr int kVegetationMean = 2;
constexpr int kHoursPerDay = 24;
constexpr int kLastDayOfYear = 31, kLastMonth = 12;
constexpr long kCentury = 100;
// Stacks are written under the stem cut to this many characters.
constexpr int kStackStemLength = 4;
constexpr char kLayerMark[] = "_Layer_";
constexpr char kDefaultLayer[] = "1";

constexpr char kDatedFormat[] = "%.*s_%04ld%02ld%02ld.%03ld";
constexpr char kDatedCountFormat[] = "%.*s_%04ld%02ld%02ld.%03ld_%.03ld";
constexpr char kFilledSuffix[] = ".filled";

// --- time tests on the object's current date ---

bool IsDayEnd(const modelobject& o) {
    return o.hour + static_cast<int64_t>(o.stepShift) == kHoursPerDay;
}

// A month ends on its last day by the Gregorian rule of the date's own year,
// so that 29 February belongs to February's aggregates and February of a
// common year ends on the 28th whatever year the run ends in.
bool IsMonthEnd(const modelobject& o) {
    return IsDayEnd(o) && o.month >= 1 && o.month <= 12 &&
           o.day == DaysInMonth(o.year, o.month);
}

bool IsYearEnd(const modelobject& o) {
    return IsDayEnd(o) && o.day == kLastDayOfYear && o.month == kLastMonth;
}

bool FromReference(const modelobject& o) {
    return o.DateKeyOf(o.year, o.month, o.day, o.hour) >= o.referenceKey;
}

// --- the cells that take part: valid column range, inside the zone grid, own region ---

struct CellSelection {
    const modelobject& obj;
    int32_t firstRow, lastRow;
    double** zone;
    double** region;

    CellSelection(const modelobject& o, const memorygrid& g, bool ownRegion)
        : obj(o),
          firstRow(g.firstrow >= 1 ? static_cast<int32_t>(g.firstrow) : 1),
          lastRow(g.lastrow >= 1 && g.lastrow <= o.nrows ? static_cast<int32_t>(g.lastrow) : o.nrows),
          zone(o.memoryGrids ? o.memoryGrids[1].data : nullptr),
          region(ownRegion ? o.processGrid1 : nullptr) {}

    columnrange Range(int32_t r) const {
        if (!obj.validColumns) return columnrange{1, obj.ncols};
        columnrange range = obj.validColumns[r];
        if (range.first < 1) range.first = 1;
        if (range.last > obj.ncols) range.last = obj.ncols;
        return range;
    }
    bool IsModelCell(int32_t r, int32_t c) const {
        if (zone && zone[r] && !(zone[r][c] > obj.nodata)) return false;
        if (region && region[r] && region[r][c] != obj.processNumber) return false;
        return true;
    }
    // Calls f(r, c, isModelCell) for every cell of the valid ranges of the band.
    template <class F>
    void ForEach(F f) const {
        for (int32_t r = firstRow; r <= lastRow; ++r) {
            const columnrange range = Range(r);
            for (int32_t c = range.first; c <= range.last; ++c) f(r, c, IsModelCell(r, c));
        }
    }
};

std::string VegetationGridName(const char* base, const char* outname) {
    std::string layer = kDefaultLayer;
    const char* mark = outname ? std::strstr(outname, kLayerMark) : nullptr;
    if (mark) {
        const char* start = mark + std::strlen(kLayerMark);
        const char* dot = std::strchr(start, '.');
        layer.assign(start, dot ? static_cast<size_t>(dot - start) : std::strlen(start));
    }
    return base + layer;
}

// Name of a dated file; a second file for the same date gets a counter.
std::string DatedName(const modelobject& o, memorygrid& g, const char* path, int stemLimit) {
    const bool sameDate = g.datedyear == o.year && g.datedmonth == o.month && g.datedday == o.day &&
                          g.datedhour == o.hour;
    g.datedcount = sameDate ? g.datedcount + 1 : 0;
    g.datedyear = o.year;
    g.datedmonth = o.month;
    g.datedday = o.day;
    g.datedhour = o.hour;
    if (g.datedcount == 0)
        return DerivedPath(path, stemLimit, kDatedFormat, o.year, o.month, o.day, o.hour);
    return DerivedPath(path, stemLimit, kDatedCountFormat, o.year, o.month, o.day, o.hour,
                       g.datedcount);
}

// The year in the names of aggregate grids: the year modulo 100, unless the
// run is long enough for that to repeat; then the whole year.
bool FullYearNames(const modelobject& o) {
    return o.memoryGrids && o.memoryGrids[kTableSettingsRecord].fullyearnames != 0;
}

long NamedYear(const modelobject& o) {
    return static_cast<long>(FullYearNames(o) ? o.year : o.year % kCentury);
}

// Name of the aggregate grid of the tens digit for the current date: the
// year with two digits (modulo 100) or, in a run over more than a century,
// with four.
std::string AggregateName(const modelobject& o, const memorygrid& g) {
    const bool mean = g.sumcode >= kFirstMeanCode;
    const int period = mean ? g.sumcode - (kFirstMeanCode - 1) : g.sumcode;
    const long yy = NamedYear(o);
    const bool full = FullYearNames(o);
    switch (period) {
    case kRunPeriod: return DerivedPath(g.sumpath, -1, mean ? "%.*s.mit" : "%.*s.sum");
    case kYearPeriod:
        return DerivedPath(g.sumpath, -1,
                           full ? (mean ? "%.*s_%04ld00.mit" : "%.*s_%04ld00.sum")
                                : (mean ? "%.*s_%02ld00.mit" : "%.*s_%02ld00.sum"),
                           yy);
    case kMonthPeriod:
        return DerivedPath(g.sumpath, -1,
                           full ? (mean ? "%.*s_%04ld%02ld.mit" : "%.*s_%04ld%02ld.sum")
                                : (mean ? "%.*s_%02ld%02ld.mit" : "%.*s_%02ld%02ld.sum"),
                           yy, static_cast<long>(o.month));
    default:
        return DerivedPath(g.sumpath, -1,
                           full ? (mean ? "%.*s_%04ld%02ld.%02ldm" : "%.*s_%04ld%02ld.%02lds")
                                : (mean ? "%.*s_%02ld%02ld.%02ldm" : "%.*s_%02ld%02ld.%02lds"),
                           yy, static_cast<long>(o.month), static_cast<long>(o.day));
    }
}

bool AggregateDue(const modelobject& o, int sumcode) {
    const int period = sumcode >= kFirstMeanCode ? sumcode - (kFirstMeanCode - 1) : sumcode;
    switch (period) {
    case kRunPeriod: return FromReference(o);
    case kYearPeriod: return IsYearEnd(o);
    case kMonthPeriod: return IsMonthEnd(o);
    case kDayPeriod: return IsDayEnd(o);
    default: return false;
    }
}

bool GridItselfDue(const modelobject& o, int ones) {
    switch (ones) {
    case kEveryStep:
    case kEveryStepDated:
    case kEveryStepFilled: return true;
    case kFromReference: return FromReference(o);
    case kDayEnd:
    case kDayEndDated: return IsDayEnd(o);
    case kMonthEndDated: return IsMonthEnd(o);
    case kYearEndDated: return IsYearEnd(o);
    default: return false;
    }
}

}  // namespace

void modelobject::WriteGridByCode(int32_t index, int32_t ownRegion, int32_t skipDerived) {
    if (index < 1 || index > kMemoryGridFull || !memoryGrids) return;
    memorygrid& g = memoryGrids[index];
    if (!g.data || (g.writecode == 0 && g.sumcode == 0 && !g.writemin && !g.writemax && g.vegcode == 0))
        return;
    const double nd = nodata;

    // 1. The process grids, once they exist.
    if (!processGrid1) {
        const int32_t k = FindGrid("MPIRegions");
        if (k > 0) processGrid1 = memoryGrids[k].data;
    }
    if (!processGrid2) {
        const int32_t k = FindGrid("MPIHelper");
        if (k > 0) processGrid2 = memoryGrids[k].data;
    }
    const CellSelection cells(*this, g, ownRegion != 0);

    // 2. One more step in the aggregates.
    g.sumcount += 1;

    // 3. A stack's grid shows its level 1.
    if (g.stack && g.levels >= 1 && g.keepdata == 0 && (g.sumcode || g.writemin || g.writemax)) {
        cells.ForEach([&](int32_t r, int32_t c, bool model) {
            if (model && g.stack[r]) g.data[r][c] = g.stack[r][c][1];
        });
    }

    // 4. Sum.  Nodata is never added: the first valid value of a period starts
    // the cell's sum, and a cell without any valid value stays nodata.  For
    // means each cell counts its valid values.
    if (g.sumcode && g.sumgrid) {
        const bool firstStep = g.sumcount <= 1;
        cells.ForEach([&](int32_t r, int32_t c, bool model) {
            double& s = g.sumgrid[r][c];
            if (!model) {
                s = nd;
                return;
            }
            const double v = g.data[r][c];
            if (firstStep) {
                s = v;
            } else if (v != nd) {
                s = s == nd ? v : s + v;
            }
            if (g.sumvalid) {
                double& n = g.sumvalid[r][c];
                if (firstStep) n = 0.0;
                if (v != nd) n += 1.0;
            }
        });
    }

    // 5. Minimum and maximum, also without nodata.
    if (!g.minmaxset) {
        cells.ForEach([&](int32_t r, int32_t c, bool model) {
            const double v = model ? g.data[r][c] : nd;
            if (g.writemin && g.mingrid) g.mingrid[r][c] = v;
            if (g.writemax && g.maxgrid) g.maxgrid[r][c] = v;
        });
        g.minmaxset = 1;
    } else if (g.writemin || g.writemax) {
        cells.ForEach([&](int32_t r, int32_t c, bool model) {
            const double v = g.data[r][c];
            if (!model || v == nd) return;
            if (g.writemin && g.mingrid) {
                double& m = g.mingrid[r][c];
                if (m == nd || v < m) m = v;
            }
            if (g.writemax && g.maxgrid) {
                double& m = g.maxgrid[r][c];
                if (m == nd || v > m) m = v;
            }
        });
    }

    // 6. Vegetation period.
    if (g.vegcode && g.veggrid && g.vegpath) {
        if (!g.vegstart) {
            g.vegstart = memoryGrids[RequireGrid(VegetationGridName("VegetationStart", g.outname).c_str())].data;
            g.vegstop = memoryGrids[RequireGrid(VegetationGridName("VegetationStop", g.outname).c_str())].data;
            g.vegduration =
                memoryGrids[RequireGrid(VegetationGridName("VegetationDuration", g.outname).c_str())].data;
        }
        cells.ForEach([&](int32_t r, int32_t c, bool model) {
            if (!model) {
                g.veggrid[r][c] = nd;
            } else if (g.vegstart[r][c] >= 0 && g.vegstop[r][c] <= 0 && g.data[r][c] != nd) {
                g.veggrid[r][c] += g.data[r][c];
            }
        });
        if (g.vegwrite == 1) {
            g.vegwrite = 0;
            if (g.vegcode == kVegetationMean) {
                // A period of no length has no mean.
                cells.ForEach([&](int32_t r, int32_t c, bool model) {
                    if (!model) return;
                    const double duration = g.vegduration[r][c];
                    g.veggrid[r][c] = duration > 0 && duration != nd ? g.veggrid[r][c] / duration : nd;
                });
            }
            const std::string vegName = DerivedPath(
                g.vegpath, -1, g.vegcode == kVegetationMean ? "%.*s_%04ld_vegper.mit" : "%.*s_%04ld_vegper.sum",
                NamedYear(*this));
            WriteGridMasked(vegName.c_str(), g.veggrid, WriteAsciiGrids, WriteDoubleGrids);
        }
        if (g.vegreset == 1) {
            cells.ForEach([&](int32_t r, int32_t c, bool model) { g.veggrid[r][c] = model ? 0.0 : nd; });
            g.vegreset = 0;
        }
    }

    // 7. The grid itself.
    const int ones = g.writecode;
    const char* outname = g.outname ? g.outname : g.path;
    if (outname && GridItselfDue(*this, ones)) {
        // a state a later run reads back keeps every digit
        auto write = [&](const char* name) {
            if (g.restartstate)
                WriteStateGrid(name, g.data, WriteAsciiGrids, WriteDoubleGrids);
            else
                WriteGrid(name, g.data, WriteAsciiGrids, WriteDoubleGrids);
        };
        if (ones == kEveryStep || ones == kFromReference || ones == kDayEnd) {
            write(outname);
        } else {
            std::string name;
            if (ones == kEveryStepFilled) {
                name = std::string(outname) + kFilledSuffix;
            } else {
                name = DatedName(*this, g, outname, -1);
            }
            write(name.c_str());
            // The output name itself always holds the last state.
            if (FromReference(*this)) write(outname);
        }
    }
    if (skipDerived) return;

    // 8. Minimum and maximum grids.
    if (FromReference(*this)) {
        if (g.writemin && g.mingrid && g.minpath)
            WriteGridMasked(DerivedPath(g.minpath, -1, "%.*s.min").c_str(), g.mingrid, WriteAsciiGrids,
                            WriteDoubleGrids);
        if (g.writemax && g.maxgrid && g.maxpath)
            WriteGridMasked(DerivedPath(g.maxpath, -1, "%.*s.max").c_str(), g.maxgrid, WriteAsciiGrids,
                            WriteDoubleGrids);
    }

    // 9. The aggregate of the tens digit, then a new period.
    if (g.sumcode && g.sumgrid && g.sumpath && AggregateDue(*this, g.sumcode)) {
        if (g.sumcode >= kFirstMeanCode) {
            // A mean over the steps in which the cell had a value.
            cells.ForEach([&](int32_t r, int32_t c, bool model) {
                double& s = g.sumgrid[r][c];
                if (!model || s == nd) return;
                const double valid = g.sumvalid ? g.sumvalid[r][c] : g.sumcount;
                s = valid > 0 ? s / valid : nd;
            });
        }
        WriteGridMasked(AggregateName(*this, g).c_str(), g.sumgrid, WriteAsciiGrids, WriteDoubleGrids);
        g.sumcount = 0;
        cells.ForEach([&](int32_t r, int32_t c, bool model) {
            if (model) g.sumgrid[r][c] = 0.0;
        });
    }
}

void modelobject::WriteStackByCode(int32_t index) {
    if (index < 1 || index > kMemoryGridFull || !memoryGrids) return;
    memorygrid& g = memoryGrids[index];
    if ((g.writecode == 0 && g.sumcode == 0) || !g.stack || !g.path) return;

    // 1. Due?
    const int ones = g.writecode;
    bool due = false;
    switch (ones) {
    case kEveryStep:
    case kEveryStepDated: due = true; break;
    case kFromReference: due = FromReference(*this); break;
    case kDayEnd:
    case kDayEndDated: due = IsDayEnd(*this); break;
    default: due = false; break;
    }
    if (!due) return;

    // 2./3. Name from the path; dated names use the stem's first characters.
    const bool dated = ones == kEveryStepDated || ones == kDayEndDated;
    const std::string name = dated ? DatedName(*this, g, g.path, kStackStemLength) : std::string(g.path);
    // a state a later run reads back keeps every digit
    auto write = [&](const char* path) {
        if (g.restartstate)
            WriteStateStack(path, g.stack, g.levels, WriteAsciiGrids, WriteDoubleGrids);
        else
            WriteStack(path, g.stack, g.levels, WriteAsciiGrids, WriteDoubleGrids);
    };
    write(name.c_str());
    if (dated && FromReference(*this)) write(g.path);
}
