#pragma once
// Reading back the messages of a diagnostics file: each message is one line
// <line level="L" description= "text"/> with line ends written as ";".
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct DiagMessage {
    int level;
    std::string text;
};

inline std::vector<DiagMessage> ReadDiagMessages(const std::string& path) {
    std::ifstream in(path);
    std::vector<DiagMessage> messages;
    std::string line;
    const std::string head = "<line level=\"";
    while (std::getline(in, line)) {
        const size_t at = line.find(head);
        if (at == std::string::npos) continue;
        const int level = line[at + head.size()] - '0';
        const size_t text = line.find("description= \"");
        messages.push_back({level, text == std::string::npos ? "" : line.substr(text + 14)});
    }
    return messages;
}

// Number of messages of that level whose text contains snippet.
inline int CountDiagMessages(const std::string& path, int level, const std::string& snippet) {
    int count = 0;
    for (const DiagMessage& m : ReadDiagMessages(path)) {
        if (m.level == level && m.text.find(snippet) != std::string::npos) ++count;
    }
    return count;
}

// All text of that level, for failure output.
inline std::string DiagText(const std::string& path, int level) {
    std::string all;
    for (const DiagMessage& m : ReadDiagMessages(path)) {
        if (m.level == level) all += m.text + "\n";
    }
    return all;
}
