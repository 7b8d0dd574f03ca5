#pragma once
// Helpers of the frame tests: a private temporary directory, whole-file
// reading and the well-formedness check of an XML file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace frametest {

// The text of a storage content file this program wrote, as an earlier
// version wrote it: without the first line that names the step of its state
// and without the last line that marks it whole.
inline std::string AsEarlierVersion(std::string text) {
    const std::string header = "[storage_content_file]", end = "[end_of_storage_content_file]\n";
    if (text.compare(0, header.size(), header) == 0) text.erase(0, text.find('\n') + 1);
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
        text.erase(text.size() - end.size());
    return text;
}

// Removes the description "flumo_state_set.txt" of the state set whose files
// begin with prefix ("dir/", "dir/out_"): the set is then read as one of an
// earlier version, so that a test may edit its files to reach the checks of
// their readers.
inline void DropSetDescription(const std::string& prefix) {
    std::remove((prefix + "flumo_state_set.txt").c_str());
}

// Writes text into the file at path, replacing what it held.
inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory below the system's temporary folder, removed with its
// contents when the object goes.  A directory that cannot be made throws, so
// that no test writes its files anywhere else.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "flumo_test_XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes text into the file name of the directory; returns its path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = File(name);
        WriteFile(file, text);
        return file;
    }

private:
    std::string path_;
};

// Runs call and returns the int code it throws, or 0 when it returns.
template <class F>
int CodeOf(F call) {
    try {
        call();
    } catch (int code) {
        return code;
    }
    return 0;
}

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// True when xmllint finds the file well-formed.
inline bool XmlWellFormed(const std::string& path) {
    const std::string command = "xmllint --noout '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The first four lines of every diagnostics file.
inline std::vector<std::string> DiagHeaderLines() {
    return {
        "<?xml version='1.0' encoding='UTF-8'?>",
        "<Diag version=\"1.2\" xmlns=\"http://www.wldelft.nl/fews/PI\" ",
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ",
        "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
        "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\">",
    };
}

// The message elements of a diagnostics file: the lines between the start
// line (fifth line) and the finish line.  Empty when the layout is broken.
inline std::vector<std::string> DiagMessageLines(const std::string& xml) {
    std::vector<std::string> lines = SplitLines(xml);
    if (lines.size() < 7) return {};
    return std::vector<std::string>(lines.begin() + 5, lines.end() - 2);
}

// True for a start or finish line: level 3, the text and a local time stamp
// YYYY-MM-DDThh:mm:ss.
inline bool IsStampLine(const std::string& line, const std::string& what) {
    const std::string start = "\t<line level=\"3\" description= \"" + what;
    const std::string end = "\"/>";
    const std::string pattern = "dddd-dd-ddTdd:dd:dd";
    if (line.size() != start.size() + pattern.size() + end.size()) return false;
    if (line.compare(0, start.size(), start) != 0) return false;
    if (line.compare(line.size() - end.size(), end.size(), end) != 0) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = line[start.size() + i];
        const bool ok = pattern[i] == 'd' ? (c >= '0' && c <= '9') : c == pattern[i];
        if (!ok) return false;
    }
    return true;
}

// One element line as the file holds it.
inline std::string DiagLine(int level, const std::string& description) {
    return "\t<line level=\"" + std::to_string(level) + "\" description= \"" + description + "\"/>";
}

}  // namespace frametest
