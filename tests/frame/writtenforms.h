#pragma once
// The forms in which people write the lines of a control file's section.
// Each form of a plain text must be read as the plain text is: a comment
// after every value, an empty line or a line of blanks before every line,
// tabs for blanks, Windows line ends, and all of it at once.
#include <string>
#include <vector>

namespace frametest {

// The comments people write after a line's values: free text, text holding
// "=", a dash comment, a number with its unit.
inline const std::vector<std::string>& ValueComments() {
    static const std::vector<std::string> comments = {"   note", "  code 1 = grass",
                                                      " -- from the well", "  10 mm a day"};
    return comments;
}

struct WrittenForm {
    std::string label;
    std::string text;
};

namespace detail {

// The lines of text without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// For every line, true when a comment may follow it: it holds a word and is
// no section header, and inside a block's braces its last "key = value" is
// closed by ";" (a block's value that goes on over lines holds what follows
// it).  Outside braces a "key = value" line takes a comment.
inline std::vector<bool> EndsOfValues(const std::vector<std::string>& lines) {
    std::vector<bool> ends;
    int depth = 0;
    for (const std::string& line : lines) {
        const size_t first = line.find_first_not_of(" \t");
        bool end = first != std::string::npos && line[first] != '[';
        const size_t open = line.find('{');
        const size_t equals = line.rfind('=');
        const bool inBlock = depth > 0 || open != std::string::npos;
        if (end && inBlock && equals != std::string::npos &&
            (open == std::string::npos || equals > open) &&
            line.find(';', equals) == std::string::npos)
            end = false;
        for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (depth < 0) depth = 0;
        ends.push_back(end);
    }
    return ends;
}

inline std::string Joined(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    return text;
}

inline std::string Tabbed(std::string line) {
    for (char& c : line)
        if (c == ' ') c = '\t';
    return line;
}

}  // namespace detail

// The forms of plain, each labelled.
inline std::vector<WrittenForm> WrittenForms(const std::string& plain) {
    using namespace detail;
    const std::vector<std::string> lines = Lines(plain);
    const std::vector<bool> ends = EndsOfValues(lines);
    std::vector<WrittenForm> forms;
    for (const std::string& comment : ValueComments()) {
        std::vector<std::string> commented;
        for (size_t k = 0; k < lines.size(); ++k)
            commented.push_back(ends[k] ? lines[k] + comment : lines[k]);
        forms.push_back({"comment \"" + comment + "\" after each value line", Joined(commented, "\n")});
    }
    for (const std::string& before : {std::string(), std::string("  \t ")}) {
        std::vector<std::string> spaced;
        for (const std::string& line : lines) {
            spaced.push_back(before);
            spaced.push_back(line);
        }
        forms.push_back({before.empty() ? "an empty line before each line"
                                        : "a line of blanks before each line",
                         Joined(spaced, "\n")});
    }
    std::vector<std::string> tabbed;
    for (const std::string& line : lines) tabbed.push_back(Tabbed(line));
    forms.push_back({"tabs for blanks", Joined(tabbed, "\n")});
    forms.push_back({"Windows line ends", Joined(lines, "\r\n")});
    std::vector<std::string> all;
    for (size_t k = 0; k < lines.size(); ++k) {
        all.push_back(" \t");
        all.push_back(Tabbed(ends[k] ? lines[k] + "\tcode 1 = grass" : lines[k]));
    }
    forms.push_back({"all at once", Joined(all, "\r\n")});
    return forms;
}

}  // namespace frametest
