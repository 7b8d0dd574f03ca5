#pragma once
// Text collected from lines of the control file, for a reader whose syntax
// runs over lines (a brace block): it keeps, for each of its lines, the line
// of the control file it came from, so that a refusal can name the line that
// holds a key or a value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ControlText {
public:
    // Appends a line, with a line end, that came from the given line of the
    // control file (0 when that is not known).
    void AppendLine(const std::string& line, int64_t controlLine);

    const std::string& Text() const { return text; }

    // The line of the control file that holds the character at position at
    // of the text; 0 when it is not known.
    int64_t LineAt(size_t at) const;

    // "at line N" for the character at position at, or "at lines A to B" for
    // the whole text when at is npos; "" when the lines are not known.
    std::string LinesText(size_t at = std::string::npos) const;

private:
    struct LineStart {
        size_t at;
        int64_t line;
    };
    std::string text;
    std::vector<LineStart> starts;
};
