// meteointerpol: regression file, grid list and the elevation regression.
#include "frame/diagstrm.h"
#include "frame/sigctl.h"
#include "meteo/meteoint.h"

// Places the regression file at the start date and takes the coefficients of that row, so the
// first step has a regression before any call of AdvanceFiles.
void meteointerpol::FindStartRegression() {
    RegressionFile = std::make_unique<regressionfile>(diag, name, RegressionFileName.c_str());
    RegressionFile->FindStart(startHour, startDay, startMonth, startYear,
                          {refYear, refMonth, refDay, refHour});
    Regression.FromRow(RegressionFile->Coefficients);
    // Only method 2 takes its date from here; for method 3 the station files set it.
    if (Method == kMethodRegression) {
        hour = RegressionFile->Hour;
        day = RegressionFile->Day;
        month = RegressionFile->Month;
        year = RegressionFile->Year;
    }
}

void meteointerpol::FindStartGridList() {
    // The header has the form of a station file; its first column gives the
    // georeference of GIF grids.
    ReadStationDescription(0);
    GridList = std::make_unique<meteogridlist>(diag, name, StationFileName[0].c_str(),
                                               AdditionalColumns[0]);
    GridList->FindStart(startHour, startDay, startMonth, startYear,
                          {refYear, refMonth, refDay, refHour});
    // Without a station column in the header there is no georeference to pass on.
    if (StationCount[0] > 0) {
        SetGifGeoreference(ZoneGrid, StationX[0][1], StationY[0][1], StationAltitude[0][1]);
    }
    // AdvanceFiles does not touch this flag for a grid list, so it is cleared once here.
    AllValuesEqual[0] = 0;
    hour = GridList->FileHour;
    day = GridList->FileDay;
    month = GridList->FileMonth;
    year = GridList->FileYear;
}

// Reads the grid named by the current list row, or the last named one again if the row has no new
// grid: rows A, none, B read A, A, B. Reading A again is needed because the result grid holds
// finished values once the cells of a step are done.
void meteointerpol::ReadGridOfStep() {
    // Ctrl-C ends the process at once while the grid is read.
    disarm_sigint();
    const std::string& named = GridList->GridFile;
    if (named == kNoNewGrid) {
        if (LastValidGridFile.empty()) {
            Fatal(kNoLastValidGrid,
                  "FATAL: interpolation method 9 (read from grid) no valid grid name was found "
                  "(-9999 as input) and no last valid grid name present (i.e., simulation "
                  "starts, when input list file contains -9999 only)");
        }
    } else {
        LastValidGridFile = named;
    }
    ReadGrid(LastValidGridFile.c_str(), ResultGrid, 0, false, true, 0.0, false);
    arm_sigint();
}

// Row and col play no part; the place and elevation alone decide the value.
double meteointerpol::RegressionValue(int32_t, int32_t, double x, double y, double e) const {
    return RegressionSetValue(Regression, StationNodata, nodata, x, y, e);
}

// Fits the stations of file f by their unrotated coordinates and elevations. There is one
// Regression for the whole input, so each call replaces the fit before it, and values must be
// taken from it before another file is fitted.
void meteointerpol::ComputeRegression(int f) {
    // No value beyond what weather has enters the fit.
    ScreenStations();
    RegressionFitParameters p;
    p.lower = LowerInversion;
    p.upper = UpperInversion;
    p.tolerance = Tolerance;
    p.cluster = ClusterRange;
    p.overlap = Overlap;
    p.lapseRate = LapseRate;
    Regression = FitRegression(p, StationCount[f], StationAltitude[f], StationX[f], StationY[f],
                               StationValues[f], StationNodata);
}
