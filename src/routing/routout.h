#pragma once
// Buffered rows of the dated output files of reservoirs and abstractions:
// year, month, day, hour and the values of a step, kept in a block of rows
// and appended to the file when the block is full, on a flush request and at
// the end of the run.
#include <cstdint>
#include <string>
#include <vector>

class cDiagStream;

// Bytes of a row block.
constexpr int64_t kOutputBufferBytes = 2097152;
// The file cannot be opened for appending.
constexpr int32_t kCodeOutputAppend = 65;

struct outputrows {
    std::string fileName;
    int64_t capacity = 0, count = 0, valueCount = 0;
    std::vector<std::vector<double>> rows;  // 1..capacity: date, then the values

    // A block of kOutputBufferBytes / rowBytes rows (at least one) of
    // placesPerRow doubles.
    void Allocate(int64_t rowBytes, size_t placesPerRow);
    // The row to fill next; a full block is written out first by flush.
    template <class Flush>
    std::vector<double>& NextRow(Flush flush) {
        if (count >= capacity) flush();
        return rows[static_cast<size_t>(++count)];
    }
    // Appends the buffered rows ("%2.0lf" date, "\t%lg" values) with Ctrl-C
    // held off; reports "flushing to disk". False when the file cannot be
    // opened (the rows stay buffered); a failed write or close ends the run
    // (the rows are dropped).
    bool Append(cDiagStream* diag);
    // After Append returned false: ": <reason>" of the open that failed.
    const std::string& OpenFailureReason() const { return openFailure; }
    // The file with its header lines: the column head, "<kind>_<number>" and
    // the head again.  Planned as the output of "[routing_model] output file
    // of <kind> <number>" and made once every file of the run is checked; a
    // file that cannot be made ends the run with failureCode.
    void CreateWithHeader(cDiagStream* diag, const std::string& kind, int32_t number,
                          const std::string& head, int32_t failureCode) const;

private:
    std::string openFailure;
};

// Puts directory in front of a name that does not begin with "/" or "~".
std::string WithDirectory(const std::string& directory, const std::string& name);
