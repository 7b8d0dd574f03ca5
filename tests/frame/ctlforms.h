#pragma once
// The ways people write the lines of a control-file section: a comment
// after every value line, empty lines and lines of blanks before every line,
// tabs for blanks, Windows line ends.  A section written in any of them
// reads as its plain form.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace frametest {

// text with every line that holds a word and opens no header ("[") passed
// through rewrite; headers and empty lines stay as they are.
inline std::string EveryValueLine(const std::string& text,
                                  const std::function<std::string(const std::string&)>& rewrite) {
    std::string written;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t first = line.find_first_not_of(" \t");
        const bool kept = first == std::string::npos || line[first] == '[';
        written += kept ? line : rewrite(line);
        if (end != std::string::npos) written += "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return written;
}

// The section text written in each of the ways, with a label each.  A value
// line whose values a comment beginning with a number would go on (a row of
// as many numbers as it holds) carries a word of comment in the plain form.
inline std::vector<std::pair<std::string, std::string>> WrittenForms(const std::string& text) {
    auto comment = [&](const std::string& note) {
        return EveryValueLine(text, [&](const std::string& line) { return line + note; });
    };
    std::string tabs = text, windows;
    for (char& c : tabs)
        if (c == ' ') c = '\t';
    for (char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return {
        {"a note after every value line", comment("   note")},
        {"a comment holding =", comment("  code 1 = grass")},
        {"a dash comment", comment(" -- from the well")},
        {"a comment beginning with a number", comment("  10 mm a day")},
        {"an empty line and a line of blanks before every line",
         EveryValueLine(text, [](const std::string& line) { return "\n \t \n" + line; })},
        {"tabs for blanks", tabs},
        {"Windows line ends", windows},
    };
}

}  // namespace frametest
