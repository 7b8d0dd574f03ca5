#pragma once
// A tracer list for the tests of the sub-models' tracers, laid out as the
// set-up leaves it.
#include <string>
#include <vector>

#include "frame/tracerops.h"

namespace testutil {

// Records 1..n of a zeroed table (record 0 unused) with the given names, the
// files of every tracer under path with the extensions statext and gridext,
// none radioactive (half-time -9999) and nothing written; a test sets the
// other fields through operator[].  The texts live as long as the list.
class TracerList {
public:
    TracerList(const std::vector<std::string>& names, const std::string& path,
               const std::string& statext, const std::string& gridext)
        : records(names.size() + 1) {
        texts.reserve(4 * names.size());
        for (size_t t = 1; t < records.size(); t++) {
            tracer_info& info = records[t];
            info.name = Text(names[t - 1]);
            info.path = Text(path);
            info.statext = Text(statext);
            info.gridext = Text(gridext);
            info.half_time = -9999;
        }
    }
    // count tracers named "tr1", "tr2" ... with statistics ".sta" and stacks ".stk".
    TracerList(int count, const std::string& path)
        : TracerList(Names(count), path, "sta", "stk") {}
    TracerList(const TracerList&) = delete;
    TracerList& operator=(const TracerList&) = delete;

    tracer_info* table() { return records.data(); }
    tracer_info& operator[](int t) { return records[static_cast<size_t>(t)]; }
    // A text of the list's own, for a field the test replaces.
    char* Text(const std::string& text) {
        texts.emplace_back(text.begin(), text.end());
        texts.back().push_back('\0');
        return texts.back().data();
    }

private:
    static std::vector<std::string> Names(int count) {
        std::vector<std::string> names;
        for (int t = 1; t <= count; t++) names.push_back("tr" + std::to_string(t));
        return names;
    }
    std::vector<tracer_info> records;
    std::vector<std::vector<char>> texts;   // each text keeps its buffer when more are added
};

}  // namespace testutil
