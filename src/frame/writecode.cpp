// Output by writecode: modelobject::WriteGridByCode writes a registered grid
// and its derived grids (sums and means over the run, a year, a month or a
// day, minimum and maximum, vegetation-period sum or mean) under the names its
// writecode selects; modelobject::WriteStackByCode does the same for stacks.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/calendar.h"
#include "frame/gridhelp.h"
#include "frame/modobj.h"
#include "frame/outputpaths.h"
#include "frame/stateset.h"

namespace {

// The name a state grid or stack with the output name path is written to
// during the run: beside it, with kAsideSuffix; the run's state set renames
// it to path when the run ends in order.
std::string StateAside(modelobject& obj, const char* path) {
    StateFileSet::Current().AddFile(FullPath(obj, path, obj.DefaultOutputDirectory).data());
    return StateFileSet::Current().WriteName(path);
}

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
constexpr char kMinimumFormat[] = "%.*s.min";
constexpr char kMaximumFormat[] = "%.*s.max";
constexpr char kVegetationSumFormat[] = "%.*s_%04ld_vegper.sum";
constexpr char kVegetationMeanFormat[] = "%.*s_%04ld_vegper.mit";

// The ranges of the numbers in the names of dated files.
constexpr NameField kFullYear{0, 9999};
constexpr NameField kYearOfCentury{0, kCentury - 1};
constexpr NameField kMonth{1, 12};
constexpr NameField kDay{1, 31};
constexpr NameField kHour{0, kHoursPerDay};
constexpr NameField kCounter{1, 999};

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

// The name of an aggregate grid of the tens digit: its format (printed
// with the stem, the year, the month and the day, of which it takes the
// first ones it names) and the ranges of those numbers.  The year has two
// digits (modulo 100) or, in a run over more than a century, four.
struct AggregateFormat {
    const char* format;
    std::vector<NameField> fields;
};

AggregateFormat AggregateFormatOf(int sumcode, bool full) {
    const bool mean = sumcode >= kFirstMeanCode;
    const int period = mean ? sumcode - (kFirstMeanCode - 1) : sumcode;
    const NameField year = full ? kFullYear : kYearOfCentury;
    switch (period) {
    case kRunPeriod: return {mean ? "%.*s.mit" : "%.*s.sum", {}};
    case kYearPeriod:
        return {full ? (mean ? "%.*s_%04ld00.mit" : "%.*s_%04ld00.sum")
                     : (mean ? "%.*s_%02ld00.mit" : "%.*s_%02ld00.sum"),
                {year}};
    case kMonthPeriod:
        return {full ? (mean ? "%.*s_%04ld%02ld.mit" : "%.*s_%04ld%02ld.sum")
                     : (mean ? "%.*s_%02ld%02ld.mit" : "%.*s_%02ld%02ld.sum"),
                {year, kMonth}};
    default:
        return {full ? (mean ? "%.*s_%04ld%02ld.%02ldm" : "%.*s_%04ld%02ld.%02lds")
                     : (mean ? "%.*s_%02ld%02ld.%02ldm" : "%.*s_%02ld%02ld.%02lds"),
                {year, kMonth, kDay}};
    }
}

// Name of the aggregate grid of the tens digit for the current date.
std::string AggregateName(const modelobject& o, const memorygrid& g) {
    return DerivedPath(g.sumpath, -1, AggregateFormatOf(g.sumcode, FullYearNames(o)).format,
                       NamedYear(o), static_cast<long>(o.month), static_cast<long>(o.day));
}

// The ones digits whose grid is written under a dated name.
bool DatedGrid(int ones) {
    return ones == kEveryStepDated || ones == kDayEndDated || ones == kMonthEndDated ||
           ones == kYearEndDated;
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
                g.vegpath, -1, g.vegcode == kVegetationMean ? kVegetationMeanFormat : kVegetationSumFormat,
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
    // a state a later run reads back is written at the period's end
    // whatever its interval, also at a stop inside its day, month or year:
    // a continued run must find every member of the step it starts after
    const bool stateAtEnd = outname && g.restartstate && ones != kNotWritten && FromReference(*this);
    if (outname && !GridItselfDue(*this, ones) && stateAtEnd) {
        WriteStateGrid(StateAside(*this, outname).c_str(), g.data, WriteAsciiGrids);
    } else if (outname && GridItselfDue(*this, ones)) {
        // a state a later run reads back keeps every digit, whatever the
        // output format (its dated copies too: any of them may start a run)
        auto write = [&](const char* name) {
            if (g.restartstate)
                WriteStateGrid(name, g.data, WriteAsciiGrids);
            else
                WriteGrid(name, g.data, WriteAsciiGrids, WriteDoubleGrids);
        };
        // the output name of a state is the file a continued run starts
        // from, maybe the one this run started from: it is written aside and
        // put in place with the rest of the state when the run ends in order
        auto writeItself = [&]() {
            if (g.restartstate)
                write(StateAside(*this, outname).c_str());
            else
                write(outname);
        };
        if (!DatedGrid(ones) && ones != kEveryStepFilled) {
            writeItself();
        } else {
            std::string name;
            if (ones == kEveryStepFilled) {
                name = std::string(outname) + kFilledSuffix;
            } else {
                name = DatedName(*this, g, outname, -1);
            }
            write(name.c_str());
            // The output name itself always holds the last state.
            if (FromReference(*this)) writeItself();
        }
    }
    if (skipDerived) return;

    // 8. Minimum and maximum grids.
    if (FromReference(*this)) {
        if (g.writemin && g.mingrid && g.minpath)
            WriteGridMasked(DerivedPath(g.minpath, -1, kMinimumFormat).c_str(), g.mingrid, WriteAsciiGrids,
                            WriteDoubleGrids);
        if (g.writemax && g.maxgrid && g.maxpath)
            WriteGridMasked(DerivedPath(g.maxpath, -1, kMaximumFormat).c_str(), g.maxgrid, WriteAsciiGrids,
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
    // a state: its path itself at the period's end whatever the interval
    if (!due && g.restartstate && FromReference(*this)) {
        WriteStateStack(StateAside(*this, g.path).c_str(), g.stack, g.levels, WriteAsciiGrids);
        return;
    }
    if (!due) return;

    // 2./3. Name from the path; dated names use the stem's first characters.
    const bool dated = ones == kEveryStepDated || ones == kDayEndDated;
    const std::string name = dated ? DatedName(*this, g, g.path, kStackStemLength) : std::string(g.path);
    // a state a later run reads back keeps every digit, whatever the output
    // format (its dated copies too: any of them may start a run)
    auto write = [&](const char* path) {
        if (g.restartstate)
            WriteStateStack(path, g.stack, g.levels, WriteAsciiGrids);
        else
            WriteStack(path, g.stack, g.levels, WriteAsciiGrids, WriteDoubleGrids);
    };
    // the path itself of a state: written aside, as for grids
    auto writeItself = [&]() {
        write(g.restartstate ? StateAside(*this, g.path).c_str() : g.path);
    };
    if (dated)
        write(name.c_str());
    else
        writeItself();
    if (dated && FromReference(*this)) writeItself();
}

void modelobject::PlanFilesByCode(int32_t index, const std::string& owner,
                                  const std::string& part) {
    if (!PlanningFiles() || index < 1 || index >= kMemoryGridFull || !memoryGrids) return;
    const memorygrid& g = memoryGrids[index];
    const auto file = [&](const std::string& path) {
        PlanOutputFile(FullPath(*this, path.c_str(), DefaultOutputDirectory).data(), owner, false,
                       part);
    };
    // a family of files: path cut to its stem (of at most stemLimit
    // characters) and printed with the format, the numbers marked
    const auto family = [&](const char* path, int stemLimit, const char* format,
                            const std::vector<NameField>& fields) {
        const std::string marked = DerivedPath(path, stemLimit, FieldMarkedFormat(format).c_str());
        if (fields.empty()) {
            file(marked);
            return;
        }
        PlanOutputFamily(FullPath(*this, marked.c_str(), DefaultOutputDirectory).data(), fields,
                         owner, part);
    };
    const std::vector<NameField> dated = {kFullYear, kMonth, kDay, kHour};
    const std::vector<NameField> datedCounted = {kFullYear, kMonth, kDay, kHour, kCounter};
    const int ones = g.writecode;
    const char* outname = g.outname ? g.outname : g.path;

    // 1. The grid itself (step 7 of the output): its output name, and its
    //    dated or filled names.
    if (outname && ones != kNotWritten && ones <= kEveryStepFilled) {
        file(outname);
        if (ones == kEveryStepFilled) file(std::string(outname) + kFilledSuffix);
        if (DatedGrid(ones)) {
            family(outname, -1, kDatedFormat, dated);
            family(outname, -1, kDatedCountFormat, datedCounted);
        }
    }
    if (!g.path) return;
    // 2. Minimum, maximum, the aggregate of the tens digit and the
    //    vegetation period, named after the path.
    if (g.writemin) family(g.path, -1, kMinimumFormat, {});
    if (g.writemax) family(g.path, -1, kMaximumFormat, {});
    if (g.sumcode != 0) {
        const AggregateFormat aggregate = AggregateFormatOf(g.sumcode, FullYearNames(*this));
        family(g.path, -1, aggregate.format, aggregate.fields);
    }
    if (g.vegcode != 0)
        family(g.path, -1,
               g.vegcode == kVegetationMean ? kVegetationMeanFormat : kVegetationSumFormat,
               {FullYearNames(*this) ? kFullYear : kYearOfCentury});
    // 3. A stack is written under its path, dated names with the stem cut.
    if (g.stack && ones >= kEveryStep && ones <= kDayEndDated) {
        file(g.path);
        if (ones == kEveryStepDated || ones == kDayEndDated) {
            family(g.path, kStackStemLength, kDatedFormat, dated);
            family(g.path, kStackStemLength, kDatedCountFormat, datedCounted);
        }
    }
}
