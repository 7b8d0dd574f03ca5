/*
 * Buffers dated rows in memory and appends them to a text file in blocks. Allocate sizes the
 * block, callers fill rows through NextRow, and Append writes them out and empties the block.
 * CreateWithHeader opens with "w", which truncates, so it has to run before the first Append.
 */
#include "routing/routout.h"

#include <cstdio>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "frame/sigctl.h"

void outputrows::Allocate(int64_t rowBytes, size_t placesPerRow) {
    capacity = rowBytes > 0 ? kOutputBufferBytes / rowBytes : 1;
    if (capacity < 1) capacity = 1;
    count = 0;
    valueCount = 0;
    // Rows count from 1, so one extra is allocated and row 0 stays unused; 40-byte rows give
    // 2097152 / 40 = 52428 usable ones.
    rows.assign(static_cast<size_t>(capacity) + 1, std::vector<double>(placesPerRow, 0.0));
}

bool outputrows::Append(cDiagStream* diag) {
    // 1. no Ctrl-C while the rows are written
    ignore_sigint();
    *diag << "flushing to disk: " << fileName << " (" << static_cast<long>(kOutputBufferBytes)
          << " buffersize)" << kEndEntry;
    cOutputFile file;
    if (!file.Open(fileName, "a+")) {
        openFailure = file.ReasonText();
        arm_sigint();
        return false;
    }
    // 2. the rows; a failed write loses them, the run ends
    for (int64_t r = 1; r <= count; r++) {
        const std::vector<double>& row = rows[static_cast<size_t>(r)];
        file.Print("%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
        // Values follow the four date places, so placesPerRow must be at least 4 + valueCount.
        for (int64_t v = 0; v < valueCount; v++)
            file.Print("\t%lg", row[static_cast<size_t>(4 + v)]);
        file.Put("\n");
    }
    const bool written = file.Close();
    count = 0;
    // A flush inside NextRow also clears this, so callers set valueCount after fetching the row.
    valueCount = 0;
    arm_sigint();
    if (!written) file.Fail(diag);
    return true;
}

std::string WithDirectory(const std::string& directory, const std::string& name) {
    // No separator is inserted: "out/" and "a.txt" give "out/a.txt", but "out" gives "outa.txt".
    if (name.empty() || name[0] == '/' || name[0] == '~' || directory.empty()) return name;
    return directory + name;
}

void outputrows::CreateWithHeader(cDiagStream* diag, const std::string& kind, int32_t number,
                                  const std::string& head, int32_t failureCode) const {
    PlanOutputFile(fileName, "[routing_model] output file of " + kind + " " +
                                 std::to_string(number));
    // Captures copies because the lambda may run after this call returns; only diag is a pointer
    // and must still exist then.
    WriteWhenChecked([diag, name = fileName, kind, number, head, failureCode] {
        cOutputFile file;
        if (!file.Open(name, "w")) {
            *diag << "FATAL: error opening " << name << " for " << kind << " " << number
                  << file.ReasonText() << kEndEntry;
            throw failureCode;
        }
        file.Print("%s\n%s_%d\n%s\n", head.c_str(), kind.c_str(), number, head.c_str());
        file.CloseOrFail(diag);
    });
}
