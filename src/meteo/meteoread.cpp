// meteointerpol: advancing and rewinding the station files.
#include "frame/diagstrm.h"
#include "meteo/meteoint.h"

void meteointerpol::NextStationRow(int f) {
    stationfile& s = *Stations[f];
    s.NextRow(referenceKey);
    AllValuesEqual[f] = s.AllValuesEqual;
    if (s.EndOfData) EndOfData = true;
}

void meteointerpol::ReadNextRows() {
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
    bool ends = false;
    for (int f = 0; f < StationFileCount; ++f)
        if (Stations[f]->EndsEarlyAfterCurrentRow(referenceKey)) ends = true;
    return ends;
}

void meteointerpol::ResetInput() {
    EndOfData = false;
    for (int f = 0; f < StationFileCount; ++f) {
        if (Stations[f]) Stations[f]->Rewind();
    }
}
