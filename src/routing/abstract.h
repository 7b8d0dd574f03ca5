#pragma once
// AL_class: an abstraction or transfer at the outlet of a routing element.
// Every step it takes an amount of the element's outlet flow, by its modus:
// the residual-flow rule (share of the flow above a residual flow, up to a
// maximum), a column of a dated table, or a rule table (by the available
// flow, or by the volume of the element's reservoir inside the reservoir's
// rule sub-steps).  The "intern" modi hand the water to the internal inflow
// (ZL intern) of the same number in another description, the others take it
// out of the model and record it in a dated file.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/tracerops.h"
#include "routing/resrules.h"
#include "routing/routout.h"
#include "routing/tsfile.h"

class cDiagStream;
class routingdescription;
struct routingflows;

// Modi of an abstraction.
constexpr int32_t kModusIntern = 3;
constexpr int32_t kModusExtern = 4;
constexpr int32_t kModusFromFile = 5;
constexpr int32_t kModusInternRule = 6;
constexpr int32_t kModusExternRule = 7;
constexpr int32_t kModusReservoirRule = 8;

// Codes of the abstractions.
constexpr int32_t kCodeAbstractionEntry = 44;
constexpr int32_t kCodeAbstractionFile = 37;
constexpr int32_t kCodeAbstractionTable = 38;
constexpr int32_t kCodeAbstractionDate = 36;

// Row buffer of an abstraction's input table, bytes.
constexpr int64_t kAbstractionTableBytes = 1000000;

class AL_class {
public:
    void Init(cDiagStream* stream, tracer_info_table tracers, int32_t T, int32_t target,
              double targetArea, double targetValue2, double minutes, const char* outputDir);
    // Reads the entry behind "AL number" of the description; throws 44, 37, 38.
    void ReadEntry(int32_t entryNumber, routingdescription& text, int32_t startYear,
                   int32_t startMonth, int32_t startDay, int32_t startHour);
    // Rule section of the rule modi; throws 34 or 17.
    // controlFilePath: the path of the open control file, for the messages
    void ReadRuleSection(std::FILE* controlFile, const char* controlFilePath = nullptr);
    // Amount of the step in mm per step, never more than is left of Av after
    // the earlier abstractions (sum), never below 0; raises sum by it.
    double Abstract(const routingflows& flows, double& sum, double Av, int32_t y, int32_t m,
                    int32_t d, int32_t h);
    void BufferOutputLine(int64_t y, int64_t m, int64_t d, int64_t h, const double* Z);
    void FlushOutput(int32_t flag);
    double M3sToMm(double Q, double A, double minutes) const;
    double MmToM3s(double x, double A, double minutes) const;
    // The receiving element of an internal abstraction: its target's index,
    // its first channel's column, its target values and area.
    void LinkInflow(int32_t targetIndex, int32_t channelCode, double linkA, double linkV,
                    double area);
    // Rule amount by the available flow q (m³/s), in mm per step.
    double RuleTableValue(const routingflows& flows, int32_t y, int32_t m, int32_t d, int32_t h,
                          double q);
    // Rule amount by the reservoir volume V (m³), in m³/s, for the sub-step
    // from `from` to `to` seconds after the start of the step: the rule's
    // amount times the share of the sub-step in its hours of operation.
    double EvaluateRules(const routingflows& flows, int32_t y, int32_t m, int32_t d, int32_t h,
                         double V, double from, double to);
    // The element's area was corrected: the amounts in mm follow it.
    void RescaleArea(double newTargetArea);

    bool IsInternal() const {
        return modus == kModusIntern || modus == kModusInternRule || modus == kModusReservoirRule;
    }
    // A rule column caps the transfer against the receiving side.
    bool HasTargetCap() const;
    bool WritesFile() const {
        return modus == kModusExtern || modus == kModusFromFile || modus == kModusExternRule;
    }
    double ElementArea() const { return A_TG / v_TG; }

    cDiagStream* diag = nullptr;
    int32_t T = 0;
    tracer_info_table tracerTable = nullptr;
    double p = 0, Q_r = 0, Q_x = 0;  // residual-flow rule, mm per step
    int32_t modus = 0;
    std::string inputName;
    int32_t date[4] = {0, 0, 0, 0};
    std::vector<double> state;  // [0] modus 8: flow of the step, m³/s
    int32_t targetCode = 0;
    int32_t number = 0;
    ruletable rules;
    double A_TG = 0, v_TG = 1, dt = 0;
    // Hours from a step's stamp to its end, the model's min_to_int_end / 60
    // (the schedule of a rule drawing on the reservoir is in real time).
    double stepShift = 0;
    std::unique_ptr<cTimeSeriesFile> input;
    int32_t inputColumn = 0;
    int32_t linkTargetIndex = -1;
    double linkA = -1, linkV = 1;
    int32_t linkChannelCode = 0;
    double linkArea = 0;
    std::string outputDirectory;
    outputrows output;

private:
    ruleschedule hours;  // the hours of operation of the step last evaluated
    double ReceivingFlow(const routingflows& flows) const;
    double CapForReceiver(const routingflows& flows, int32_t k, double Q) const;
    double TableRow(int32_t y, int32_t m, int32_t d, int32_t h);
    void CreateFile();
};
