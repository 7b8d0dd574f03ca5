// meteointerpol: reading the input's control-file section.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/ctlwords.h"
#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/valuecheck.h"
#include "meteo/meteoint.h"

namespace {

constexpr const char* kMethodPrompt =
    "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 [bicubic "
    "spline] 8 [SPLINERES] 9 [ReadGrid] 10 [EDR from station data] 11 [IDW + EDR from station "
    "data] 12 [Thiessen combines with elevation gradient] for ";
constexpr const char* kAdditionalColumnsKey = "AdditionalColumns";
// The keys of a station data file line.
const std::vector<KnownKey> kStationLineKeys = {{kAdditionalColumnsKey}};
constexpr const char* kPTypeKey = "P-type";
// Format of a file name read into a buffer of kPathBufferSize bytes: one
// character more than a path may hold, so that an over-long name is seen.
constexpr const char* kPathFormat = "%1200s";
constexpr int kMethod12MinItems = 1;
constexpr int kMethod12FullItems = 3;
constexpr int kScenarioOn = 1;

// Items of the method lines of the grid list (GIF mapping) and of the
// station regression.
constexpr int kGifMappingItems = 5;
constexpr int kRegressionMinItems = 5;
constexpr int kRegressionFullItems = 6;
// Values that the input keeps as an int (GIF threshold, overlap, station
// nodata) must fit one.
constexpr ValueRange kIntValue = ValueRange::Between(-2147483648.0, 2147483647.0);
// Longest search radius, in map units: far beyond any basin (the earth's
// circumference is 4e7 m), and still finite when held squared.
constexpr double kMaxSearchRadius = 1e12;
// Largest IDW exponent.  A station counts up to the search radius, so the
// largest distance that is raised to the exponent is kMaxSearchRadius (1e12);
// 1e12^p stays finite, and its inverse (the weight) stays a normal number,
// while 12 p < 307 (log10 of the smallest normal double is -307.7): p = 25
// gives 1e300.  Beyond it far stations get weight 0 or infinity and the cells
// NaN; real exponents lie between 1 and 3.
constexpr double kLargestIdwWeight = 25.0;

}  // namespace

void meteointerpol::ReadControlSection() {
    // 1. Own handle on the control file.
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "r", failure);
    if (controlFile == nullptr) {
        Fatal(kMeteoControlOpenError, "FATAL: error opening " + failure);
    }
    const std::string inputName(name);
    char* rest = lineBufferA;
    // A file name read into a path buffer must fit a path.
    auto checkFileNameLength = [&](const char* fileName, const char* what) {
        if (static_cast<int>(std::strlen(fileName)) > kMaxPathLength) {
            Fatal(kControlFileErrorCode,
                  "FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) +
                      ", the name of the " + what + " in " +
                      inputName + " is longer than " + std::to_string(kMaxPathLength) +
                      " characters");
        }
    };
    // Every number of a method line, checked as read: finite and in the range
    // of its meaning; the message names the control file, the section, the
    // value and the reason (code of a station file line).
    auto checked = [&](const char* what, double value, const ValueRange& range) {
        const ValueSource source{ControlFilePlace(controlFilePath) + ", [" + inputName + "]",
                                 kStationFileError};
        return CheckValue(diag, source, what, value, range);
    };
    // A line refused as a whole: the message, then the control file, the
    // line just read, the section and the line as written.
    auto refuseLine = [&](int32_t code, const std::string& message, const std::string& line) {
        Fatal(code, message + " (error in " + ControlFilePlace(controlFilePath, controlFile) +
                        ", [" + inputName + "]: the line reads \"" + LineOfWords(line) + "\")");
    };
    try {
        // 2. The section of the input.
        FindSection(("[" + inputName + "]").c_str(), true);

        // 3. Method.
        ReadValue(controlFile, "%d", &Method, kMethodPrompt, rest);
        StationFileCount =
            (Method == kMethodBilinearRegression || Method == kMethodSplineRegression) ? 2 : 1;

        // 4. One line per station file.
        for (int f = 0; f < StationFileCount; ++f) {
            std::string line;
            ReadValueTextLine(controlFile, line);
            if (static_cast<int>(line.size()) > kMaxPathLength) {
                Fatal(kStationFileError,
                      "FATAL: station data file line nr. " + std::to_string(f) +
                          " for interpolation of " + inputName + " is longer than " +
                          std::to_string(kMaxPathLength) + " characters (error in " +
                          ControlFilePlace(controlFilePath, controlFile) + ", [" + inputName +
                          "])");
            }
            const std::vector<std::string> items = SplitItems(line);
            if (items.empty()) {
                refuseLine(kStationFileError,
                           "FATAL: error reading station data file name nr. " +
                               std::to_string(f) + " for interpolation of " + inputName,
                           line);
            }
            StationFileLine[f] = line;
            // The file name, then the key AdditionalColumns; free text after
            // them is comment.  A name and a word after it that read as one
            // name holding a blank ("wind speed.txt") are refused.
            const ValueSource lineSource{ControlFilePlace(controlFilePath, controlFile) + ", [" +
                                             inputName + "]",
                                         kControlFileErrorCode};
            const KeyedWords keyed = KeyPairsOf(items, 1, kStationLineKeys, kCloseKeyDistance);
            if (keyed.commentWord == 1 && items.size() > 1 &&
                ReadsAsNameWithBlank(items[0], items[1]))
                RefuseNameWithBlank(diag, lineSource, "the station data file name", items[0],
                                    items[1]);
            for (const KeyPair& pair : keyed.pairs)
                if (pair.key != kAdditionalColumnsKey)
                    Fatal(kControlFileErrorCode,
                          "FATAL: error in " + lineSource.where + ": \"" + pair.key +
                              "\" is no key of the station data file line (did you mean " +
                              kAdditionalColumnsKey + "?)");
            StationFileName[f] = items[0];
            AdditionalColumns[f] = 0;
            if (const KeyPair* key = keyed.Find(kAdditionalColumnsKey)) {
                // The count is the whole word after the key: "1e400" or "2x"
                // is no count, not 1 or 2.
                const std::string word = key->values.empty() ? std::string() : key->values[0];
                const ValueSource source{lineSource.where, kStationFileError};
                int64_t columns = -1;
                bool overflow = false;
                if (!word.empty() && !ParseIntegerWord(word, columns, overflow))
                    RefuseWord(diag, source, std::string(kAdditionalColumnsKey) + "=", word,
                               true);
                if (word.empty() || columns < 0) {
                    refuseLine(kStationFileError,
                               "FATAL: error reading the number after " +
                                   std::string(kAdditionalColumnsKey) +
                                   "= in station data file line nr. " + std::to_string(f) +
                                   " for interpolation of " + inputName,
                               line);
                }
                AdditionalColumns[f] = CheckInt32(diag, source, kAdditionalColumnsKey, columns,
                                                  IntegerRange::AtLeast(0), overflow);
            }
        }

        // 5. The method's own line, or the regression file name.
        // Leading numbers of a line, up to the first item that is not one,
        // where the comment begins.  An item that is a number spelt wrong
        // ("1,5", "2O12") is refused, or the values after it would silently
        // count as not given.
        auto numbersOf = [&](const std::vector<std::string>& items, double* numbers, int most) {
            int count = 0;
            while (count < most && count < static_cast<int>(items.size()) &&
                   ParseDouble(items[count], numbers[count])) {
                ++count;
            }
            if (count < most && count < static_cast<int>(items.size()) &&
                IsSpeltNumber(items[count])) {
                RefuseWord(diag,
                           {ControlFilePlace(controlFilePath, controlFile) + ", [" + inputName +
                                "]",
                            kStationFileError},
                           "parameter " + std::to_string(count + 1) + " of the method line",
                           items[count], false);
            }
            return count;
        };
        if (Method == kMethodGridList) {
            std::string line;
            ReadValueTextLine(controlFile, line);
            double numbers[kGifMappingItems] = {0, 0, 0, 0, 0};
            if (numbersOf(SplitItems(line), numbers, kGifMappingItems) < kGifMappingItems) {
                refuseLine(kStationFileError,
                           "FATAL: error reading the required 5 GIF-Mapping parameters f1 "
                           "(default=8.916787e-5), x1 (0.0767528404), threshold (127), f2 "
                           "(default=6.00e-006), x2 (0.098) for interpolation of " +
                               inputName,
                           line);
            }
            gifF1 = checked("GIF-Mapping parameter f1", numbers[0], ValueRange::Finite());
            gifX1 = checked("GIF-Mapping parameter x1", numbers[1], ValueRange::Finite());
            gifThreshold =
                static_cast<int32_t>(checked("GIF-Mapping threshold", numbers[2], kIntValue));
            gifF2 = checked("GIF-Mapping parameter f2", numbers[3], ValueRange::Finite());
            gifX2 = checked("GIF-Mapping parameter x2", numbers[4], ValueRange::Finite());
        } else if (Method == kMethodStationRegression || Method == kMethodStationRegressionIdw) {
            std::string line;
            ReadValueTextLine(controlFile, line);
            double numbers[kRegressionFullItems] = {0, 0, 0, 0, 0, 0};
            const int count = numbersOf(SplitItems(line), numbers, kRegressionFullItems);
            const std::string what =
                "FATAL: error reading the required 5 or 6 regression parameters <lower "
                "inversion> <upper inversion> <tolerance> <overlap> <clusterrange> [<lapse rate "
                "above upper inversion>] for interpolation of " +
                inputName;
            if (count < kRegressionMinItems) refuseLine(kStationFileError, what, line);
            LowerInversion = checked("lower inversion", numbers[0], ValueRange::Finite());
            UpperInversion = checked("upper inversion", numbers[1], ValueRange::Finite());
            Tolerance = checked("tolerance", numbers[2], ValueRange::Finite());
            Overlap = static_cast<int>(checked("overlap", numbers[3], kIntValue));
            ClusterRange = checked("clusterrange", numbers[4], ValueRange::Finite());
            LapseRate = count == kRegressionFullItems
                            ? checked("lapse rate above upper inversion", numbers[5],
                                      ValueRange::Finite())
                            : kLapseNotGiven;
            auto numberText = [](double v) {
                char text[64];
                std::snprintf(text, sizeof text, "%g", v);
                return std::string(text);
            };
            // The middle zone runs from the lower to the upper inversion.
            if (!(UpperInversion > LowerInversion)) {
                Fatal(kStationFileError,
                      what + ": the upper inversion " + numberText(UpperInversion) +
                          " is not above the lower inversion " + numberText(LowerInversion) +
                          " (" + ControlFilePlace(controlFilePath, controlFile) + ")");
            }
        } else if (Method == kMethodThiessenLapse) {
            std::string line;
            ReadValueTextLine(controlFile, line);
            const std::vector<std::string> items = SplitItems(line);
            double numbers[kMethod12FullItems] = {0.0, 0.0, 0.0};
            const int count = numbersOf(items, numbers, kMethod12FullItems);
            if (count < kMethod12MinItems || count == 2) {
                refuseLine(kStationFileError,
                           "FATAL: error reading the required parameter \"lapse rate\" and/or "
                           "optional parameters inversion_hight and fix upper lapse rate for "
                           "interpolation of " +
                               inputName,
                           line);
            }
            // NaN and the infinities would pass the result limits below
            // (every comparison with NaN is false) as NaN temperatures.
            LapseRate = checked("lapse rate", numbers[0], ValueRange::Finite());
            UpperInversion = count == kMethod12FullItems
                                 ? checked("inversion_hight", numbers[1], ValueRange::Finite())
                                 : kLapseNotGiven;
            FixedUpperLapseRate =
                count == kMethod12FullItems
                    ? checked("fix upper lapse rate", numbers[2], ValueRange::Finite())
                    : kLapseNotGiven;
            LapseOptions = count == kMethod12FullItems && items.size() > kMethod12FullItems
                               ? items[kMethod12FullItems]
                               : std::string();
            PTypeLapse = LapseOptions.find(kPTypeKey) != std::string::npos ? 1 : 0;
        } else {
            char regression[kPathBufferSize] = {0};
            ReadValue(controlFile, kPathFormat, regression, "name of the regression file in ",
                      rest);
            checkFileNameLength(regression, "regression file");
            RegressionFileName = regression;
        }

        // 6. Result grid, statistic, nodata, weighting, anisotropy, limits.
        ReadValue(controlFile, kPathFormat, ResultGridFile, "name of the result grid in ", rest);
        checkFileNameLength(ResultGridFile, "result grid");
        ReadValue(controlFile, "%d", &writecode, "grid write code for result grid in ", rest);
        ReadValue(controlFile, "%lf", &ScalingFactor, "scaling factor for ", rest);
        ReadTwoValues(controlFile, "%1200s%d", StatisticFile, &StatisticCode,
                      "name of the statistic result file in ", rest);
        checkFileNameLength(StatisticFile, "statistic result file");
        ReadNumber(controlFile, StationNodata, "nodata value in ", kIntValue, rest);
        // The station nodata value is a bound N, not a mark: a value from -N
        // to N is a reading, one outside is missing.  The grids' habit of
        // -9999 (or 0) would make every reading missing.  A grid list reads
        // no station values (its grids mark a gap with the grid nodata
        // value), so any number stands there.
        if (Method != kMethodGridList && !(StationNodata > 0.0)) {
            RefuseValue(diag, ControlFileSource(), "the station nodata value",
                        ValueText(StationNodata),
                        "which is not above 0: it is a bound N, a station value from -N to N "
                        "(N itself included) is a reading and one below -N or above N is "
                        "missing, so a bound of 0 or less makes every reading missing (write "
                        "a bound above every reading, e.g. 9998 with gaps marked -9999)");
        }
        StationNodataInt = static_cast<int>(StationNodata);
        // The exponent must make near stations weigh more than far ones.
        ReadNumber(controlFile, IdwWeight, "idw-weight in ",
                   ValueRange::Positive().UpTo(kLargestIdwWeight), rest);
        ReadNumber(controlFile, IdwFraction, "fraction of idw on weighted interpolation (method 3)",
                   ValueRange::Share(), rest);
        // A radius of 0 or less leaves every cell without a station.
        ReadNumber(controlFile, MaxDistance, "maximum distance in ",
                   ValueRange::Positive().UpTo(kMaxSearchRadius), rest);
        ReadValue(controlFile, "%lf", &AnisotropySlope,
                  "slope of the main axis of the anisotropy ellipse in ", rest);
        // slope and ratio of the ellipse have their own test when the
        // rotated coordinates are made
        ReadValue(controlFile, "%lf", &AnisotropyRatio, "anisotropy b/a in ", rest);
        // The line of each limit and replacement, for a refusal of their
        // order.
        int64_t limitLines[4] = {0, 0, 0, 0};
        ReadValue(controlFile, "%lf", &LowerLimit, "lower limit of results in ", rest);
        limitLines[0] = ControlFileLine(controlFilePath, controlFile);
        ReadValue(controlFile, "%lf", &LowerReplacement,
                  "lower replacement for limit-exceeding results in ", rest);
        limitLines[1] = ControlFileLine(controlFilePath, controlFile);
        ReadValue(controlFile, "%lf", &UpperLimit, "upper limit of results in ", rest);
        limitLines[2] = ControlFileLine(controlFilePath, controlFile);
        ReadValue(controlFile, "%lf", &UpperReplacement,
                  "upper replacement for limit-exceeding results in ", rest);
        limitLines[3] = ControlFileLine(controlFilePath, controlFile);
        // Limits written in the wrong order would hand every cell a
        // replacement, or a mix of both, as weather.  The message names the
        // lines of the two values.
        auto lineText = [](int64_t line) {
            return line > 0 ? " (line " + std::to_string(line) + ")" : std::string();
        };
        auto refuseOrder = [&](const char* lower, double low, int64_t lowLine, const char* upper,
                               double high, int64_t highLine) {
            if (low < high) return;
            Fatal(kControlFileErrorCode,
                  "FATAL: error in " + ControlFilePlace(controlFilePath) + ", [" + inputName +
                      "]: the " + lower + " " + ValueText(low) + lineText(lowLine) +
                      " is not below the " + upper + " " + ValueText(high) + lineText(highLine) +
                      " (limits written in the wrong order?)");
        };
        refuseOrder("lower limit of results", LowerLimit, limitLines[0], "upper limit", UpperLimit,
                    limitLines[2]);
        refuseOrder("replacement below the lower limit", LowerReplacement, limitLines[1],
                    "replacement above the upper limit", UpperReplacement, limitLines[3]);

        // 7. Scenarios.
        ReadValue(controlFile, "%d", &SzenUse, "SzenUse in ", rest);
        if (SzenUse == kScenarioOn) ReadScenarioSection(rest);

        // 8. The radius is held squared exactly when the kernel works on
        //    squared distances.
        if (UsesSquaredDistance(IdwWeight)) MaxDistance *= MaxDistance;
    } catch (...) {
        std::fclose(controlFile);
        controlFile = nullptr;
        throw;
    }

    // 9. Close.
    const int closed = std::fclose(controlFile);
    controlFile = nullptr;
    if (closed != 0) {
        Fatal(kMeteoControlCloseError, std::string("FATAL: error closing ") + controlFilePath);
    }
}
