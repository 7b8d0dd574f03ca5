#include "routing/routelem.h"

#include <cmath>
#include <string>

#include "frame/diagstrm.h"
#include "frame/teilmod.h"

namespace {
// External values at or below this are missing and count as 0.
constexpr double kMissingInflow = -9998.0;
// Date columns in front of the value columns of a dated table.
constexpr int32_t kDateColumns = 4;

double OrZeroWhenMissing(double value) { return value <= kMissingInflow ? 0.0 : value; }
}  // namespace

routingclass::routingclass(int32_t& error, const routingsetup& shared, const routingcounts& c,
                           int32_t target, double targetArea, double targetValue2)
    : modelobject(shared.diag, shared.controlFilePath, 0, false, false,
                  shared.initialStateDirectory, shared.outputDirectory, nullptr, nullptr, nullptr,
                  0, nullptr),
      setup(shared),
      counts(c),
      targetCode(target),
      A_TG(targetArea),
      v_TG(targetValue2) {
    error = 0;
    try {
        // 1. object name and the values handed in
        SetName("routingmodel");
        // 2.-4. channels in the order OL, SUMTRIB, ZL; the target's share
        channels.assign(static_cast<size_t>(counts.Channels()) + 1, routingchannel{});
        for (int32_t k = 1; k <= counts.Channels(); k++) {
            routingchannel& ch = channels[k];
            ch.kind = k <= counts.OL                    ? channelkind::tributary
                      : k <= counts.OL + counts.SUMTRIB ? channelkind::summed
                                                        : channelkind::inflow;
        }
        shares.assign(
            static_cast<size_t>(counts.OL + counts.SUMTRIB + counts.joined + counts.ZL) + 1, 0.0);
        shares[0] = setup.abfrel[0][IndexOf(targetCode)];
        channels[0].code = targetCode;
        // 5. inflows
        inflows.resize(static_cast<size_t>(counts.ZL) + 1);
        for (inflowentry& inflow : inflows)
            inflow.values.assign(static_cast<size_t>(setup.tracers) + 1, 0.0);
        // 6., 7. abstractions and reservoirs
        CreateOutletWorks();
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
}

void routingclass::SetInflow(int32_t ordinal, int32_t number, int32_t modus, const char* fileName,
                             int64_t startRow, double constantValue, int32_t column) {
    const int32_t i = ordinal - counts.OL - counts.SUMTRIB;
    inflowentry& inflow = inflows[i];
    // 1. number and modus
    inflow.number = number;
    inflow.modus = modus;
    inflow.column = column;
    // 2. constant or internal inflow
    if (modus != kInflowExtern) {
        inflow.values[0] = modus == kInflowConstant ? constantValue : 0.0;
        return;
    }

    // 3. an external table
    inflow.fileName = fileName;
    inflow.table = std::make_unique<cTimeSeriesFile>();
    inflow.table->CheckRows(diag, kCodeInflowTableSearch);
    const int32_t headerLines = inflow.table->OpenTable(fileName, kInflowTableBytes);
    cTimeSeriesFile& table = *inflow.table;
    if (table.GetStatus() == kTableCannotOpen) {
        *diag << "FATAL: error opening " << table.GetOpenFailure() << " for inflow " << i
              << kEndEntry;
        throw kCodeInflowTableMissing;
    }
    if (table.GetStatus() == kTableFormatError) {
        *diag << "FATAL: error analysing or reading " << fileName << " for inflow " << number
              << "\n(e.g. due to wrong formatting or wrong number of columns)" << kEndEntry;
        throw kCodeInflowTableSearch;
    }

    // 4. forward to the start row (counted in lines of the file)
    int64_t count = headerLines;
    while (count < startRow - 1) {
        table.NextRow();
        count++;
        if (table.GetStatus() == kTablePastEnd || table.GetStatus() == kTableFormatError) {
            *diag << "FATAL: error searching in " << fileName << " for row " << startRow
                  << "\nactual reached row: " << count - 1 << kEndEntry;
            throw kCodeInflowTableSearch;
        }
    }

    // 5. one row back, then forward to the model start date
    table.MoveRow(-1);
    for (;;) {
        table.NextRow();
        if (table.GetStatus() == kTablePastEnd || table.GetStatus() == kTableFormatError) {
            *diag << "FATAL: starting date " << setup.startDay << "." << setup.startMonth << "."
                  << setup.startYear << ", " << setup.startHour << ". h in " << fileName
                  << " not found ("
                  << "search started at row " << startRow << ")" << kEndEntry;
            throw kCodeInflowTableSearch;
        }
        int32_t y, m, d, h;
        table.GetRowDate(y, m, d, h);
        if (y < kShortYearLimit) y += kShortYearBase;
        if (y == setup.startYear && m == setup.startMonth && d == setup.startDay &&
            h == setup.startHour)
            break;
    }

    // 6. the inflow's column and its tracer columns must exist (and lie
    // behind the date columns)
    if (column <= kDateColumns || table.GetColumnCount() < column + setup.tracers - kDateColumns) {
        *diag << "FATAL: there is not the required number of columns in " << fileName
              << " for reading ZL[" << i << "] and the follwoing " << setup.tracers
              << " tracer values starting from column " << column << kEndEntry;
        throw kCodeInflowTableSearch;
    }

    // 7. the start row's values; the reader stays on this row
    for (int32_t t = 0; t <= setup.tracers; t++)
        inflow.values[t] = OrZeroWhenMissing(table.GetColumnValue(column + t - kDateColumns - 1));
}

void routingclass::ComputePartialAreas() {
    double** abfrel = setup.abfrel;
    const int32_t targetIndex = IndexOf(targetCode);
    // 1. the target and every OL channel (a channel of the target itself counts 0)
    std::vector<double> area(static_cast<size_t>(counts.OL + counts.SUMTRIB) + 1, 0.0);
    area[0] = abfrel[0][targetIndex];
    for (int32_t c = 1; c <= counts.OL; c++) {
        const routingchannel& ch = channels[c];
        area[c] = ch.code == targetCode ? 0.0 : abfrel[0][IndexOf(ch.code)];
    }
    // 2. every SUMTRIB channel: its first subbasin and all joined ones
    for (int32_t c = counts.OL + 1; c <= counts.OL + counts.SUMTRIB; c++) {
        const routingchannel& ch = channels[c];
        double sum = abfrel[0][IndexOf(ch.code)];
        for (int32_t code : ch.joined) sum += abfrel[0][IndexOf(code)];
        area[c] = sum;
    }
    double total = 0;
    for (double a : area) total += a;

    // 3. shares, scaled by the target's second value
    for (size_t i = 0; i < area.size(); i++) shares[i] = total > 0 ? area[i] / total * v_TG : 0.0;

    // 4. the target's share now covers it and all its tributaries
    abfrel[0][targetIndex] = total;
    abfrel[1][targetIndex] = v_TG;

    // 5. the target's area from the control file against the zone grid's
    if (abfrel[0][0] > 0) {
        const double zoneArea = abfrel[0][0] * total;
        if (std::fabs(A_TG - zoneArea) > kAreaTolerance) {
            *diag << "INFO: Basin " << targetCode << ": area in contr.file: " << A_TG
                  << " <-> zone-grid " << zoneArea << " (adjusted to the latter)" << kEndEntry;
            for (size_t n = 1; n < abstractions.size(); n++) abstractions[n].RescaleArea(zoneArea);
            A_TG = zoneArea;
        }
    }
}

void routingclass::DeleteModule() {
    std::string report = " free memory TG " + std::to_string(targetCode);
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const routingchannel& ch = channels[c];
        if (ch.kind == channelkind::inflow) {
            report += ", (only ZL's)";
            continue;
        }
        report += ", OL " + std::to_string(c) + " (Subb. " + std::to_string(ch.code);
        for (int32_t code : ch.joined) report += ", " + std::to_string(code);
        report += ")";
    }
    report += ", --> ZLs...";
    for (size_t i = 1; i < inflows.size(); i++)
        report += " " + std::to_string(inflows[i].number) + ",";
    report += FlushOutletWorks() + " Rest... ok";
    *diag << report << kEndEntry;
    if (infiltrationShortSteps.Any())
        *diag << "WARNING: routing description of subbasin " << targetCode << ": "
              << infiltrationShortSteps.Figure()
              << " mm of river infiltration found no water in the rivers and were not taken, "
              << infiltrationShortSteps.When() << kEndEntry;
    for (size_t n = 1; n < reservoirs.size(); n++) reservoirs[n].ReportIrrigationDeficit();
    channels.clear();
    shares.clear();
    inflows.clear();
    modelobject::DeleteModule();
}
