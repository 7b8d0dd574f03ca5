// meteointerpol: advancing and rewinding the station files, the regression
// file and the grid list.
#include "frame/diagstrm.h"
#include "meteo/meteoint.h"

namespace {

constexpr const char* kDateRule =
    "-----------------------------------------------------------------------------\n";

std::string DateHour(int64_t d, int64_t m, int64_t y, int64_t h) {
    return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y) + " " +
           std::to_string(h) + " h\n";
}

}  // namespace


void meteointerpol::NextStationRow(int f) {
    stationfile& s = *Stations[f];
    s.NextRow(referenceKey);
    AllValuesEqual[f] = s.AllValuesEqual;
    StationsScreened = false;
    if (s.EndOfData) EndOfData = true;
}

void meteointerpol::ReadNextStationRows() {
    // 1. One row of every file; the input's date is that of file 0.
    for (int f = 0; f < StationFileCount; ++f) {
        NextStationRow(f);
        if (f == 0) {
            hour = Stations[0]->FileHour;
            day = Stations[0]->FileDay;
            month = Stations[0]->FileMonth;
            year = Stations[0]->FileYear;
        }
    }

    // 2. The files must agree on the date.
    bool agree = true;
    for (int f = 0; f < StationFileCount; ++f) {
        const stationfile& s = *Stations[f];
        if (s.FileHour != hour || s.FileDay != day || s.FileMonth != month || s.FileYear != year) {
            agree = false;
        }
    }
    if (agree) return;
    *diag << "FATAL: error reading date from stationfiles:"
          << "[end-entry]";
    for (int f = 0; f < StationFileCount; ++f) {
        const stationfile& s = *Stations[f];
        *diag << "file " << StationFileName[f].c_str()
              << ": YYYY=" << static_cast<long long>(s.FileYear)
              << ", MM=" << static_cast<long long>(s.FileMonth)
              << ", DD=" << static_cast<long long>(s.FileDay)
              << ", HH=" << static_cast<long long>(s.FileHour) << "[end-entry]";
    }
    *diag << "[end-entry]";
    throw kStationFilesDiffer;
}

bool meteointerpol::EndsEarlyAfterCurrentRow() {
    if (EndOfData) return true;
    // Every file the input reads looks one row ahead: the grid list, or the
    // station files (every method but 2) and the regression file (methods 2
    // and 3).  Each station file is asked, so that each reports its own end.
    if (Method == kMethodGridList) return GridList->EndsEarlyAfterCurrentRow(referenceKey);
    bool ends = false;
    if (Method != kMethodRegression) {
        for (int f = 0; f < StationFileCount; ++f)
            if (Stations[f]->EndsEarlyAfterCurrentRow(referenceKey)) ends = true;
    }
    if (Method == kMethodRegression || Method == kMethodIdwRegression) {
        if (RegressionFile->EndsEarlyAfterCurrentRow(referenceKey)) ends = true;
    }
    return ends;
}

void meteointerpol::ReadNextRows() {
    AdvanceFiles();
    // The data end: what they lacked in the period is known now.
    if (EndOfData && !TalliesReported) ReportTallies();
}

bool meteointerpol::EndedFile(std::string& fileName, RowDate& lastRow) const {
    if (Method == kMethodGridList) {
        if (!GridList->EndOfData) return false;
        fileName = GridList->FileName;
        lastRow = {GridList->FileHour, GridList->FileDay, GridList->FileMonth, GridList->FileYear};
        return true;
    }
    for (int f = 0; f < StationFileCount && Method != kMethodRegression; ++f) {
        const stationfile& s = *Stations[f];
        if (!s.EndOfData) continue;
        fileName = s.FileName;
        lastRow = {s.FileHour, s.FileDay, s.FileMonth, s.FileYear};
        return true;
    }
    if (RegressionFile && RegressionFile->EndOfData) {
        const regressionfile& r = *RegressionFile;
        fileName = r.FileName;
        lastRow = {r.Hour, r.Day, r.Month, r.Year};
        return true;
    }
    return false;
}

void meteointerpol::RefuseEndedData(const RowDate& needed) {
    std::string fileName;
    RowDate lastRow;
    if (!EndedFile(fileName, lastRow)) return;
    Fatal(kMeteoDateError, std::string("FATAL: the data of ") + name + " in " + fileName +
                               " end with " + RowDateText(lastRow) + ", but the run needs " +
                               RowDateText(needed));
}

void meteointerpol::AdvanceFiles() {
    // The fields of the step before belong to its row.
    StepFieldsMade = false;
    StepCellsDone = false;
    // Grid list: one row, whose date becomes the input's.
    if (Method == kMethodGridList) {
        GridList->NextRow(referenceKey);
        if (GridList->EndOfData) EndOfData = true;
        hour = GridList->FileHour;
        day = GridList->FileDay;
        month = GridList->FileMonth;
        year = GridList->FileYear;
        return;
    }
    // Station files first (every method but 2).
    if (Method != kMethodRegression) ReadNextStationRows();
    if (Method != kMethodRegression && Method != kMethodIdwRegression) return;

    // Regression row: method 2 ends at the stop date; for method 3 the
    // station files decide the end and the dates must agree.
    if (EndOfData) return;
    const int64_t h = hour, d = day, m = month, y = year;
    regressionfile& r = *RegressionFile;
    r.NextRow(Method == kMethodRegression, referenceKey);
    if (r.EndOfData) {
        EndOfData = true;
        return;
    }
    Regression.FromRow(r.Coefficients);
    if (Method == kMethodRegression) {
        hour = r.Hour;
        day = r.Day;
        month = r.Month;
        year = r.Year;
        return;
    }
    if (r.Hour != h || r.Day != d || r.Month != m || r.Year != y) {
        Fatal(kMeteoDateError,
              std::string("FATAL: ") + kDateRule + "error in date column of " + name +
                  " for IDW*Regress \n\nDate from station/regress file " + StationFileName[0] +
                  ":\n" + DateHour(d, m, y, h) + "\nbut date from regres file " +
                  RegressionFileName + ":\n" + DateHour(r.Day, r.Month, r.Year, r.Hour) + "\n" +
                  kDateRule);
    }
}

void meteointerpol::ResetInput() {
    EndOfData = false;
    StepFieldsMade = false;
    StepCellsDone = false;
    if (Method == kMethodGridList) {
        GridList->Rewind();
        hour = GridList->FileHour;
        day = GridList->FileDay;
        month = GridList->FileMonth;
        year = GridList->FileYear;
        return;
    }
    if (Method != kMethodRegression) {
        for (int f = 0; f < StationFileCount; ++f) Stations[f]->Rewind();
        StationsScreened = false;
    }
    if (RegressionFile) RegressionFile->Rewind();
}
