/*
 * Joins control file lines into one text and notes where each begins, so that a position in the
 * text leads back to its line.
 */
#include "frame/ctltext.h"

void ControlText::AppendLine(const std::string& line, int64_t controlLine) {
    starts.push_back({text.size(), controlLine});
    text += line;
    text += '\n';
}

int64_t ControlText::LineAt(size_t at) const {
    int64_t line = 0;
    for (const LineStart& start : starts) {
        // AppendLine keeps the starts ascending, so the last start not beyond the position wins; a
        // "\n" belongs to the line it ends.
        if (start.at > at) break;
        line = start.line;
    }
    return line;
}

std::string ControlText::LinesText(size_t at) const {
    if (at != std::string::npos) {
        const int64_t line = LineAt(at);
        return line > 0 ? "at line " + std::to_string(line) : std::string();
    }
    if (starts.empty() || starts.front().line <= 0 || starts.back().line <= 0) return "";
    const int64_t first = starts.front().line, last = starts.back().line;
    if (first == last) return "at line " + std::to_string(first);
    return "at lines " + std::to_string(first) + " to " + std::to_string(last);
}
