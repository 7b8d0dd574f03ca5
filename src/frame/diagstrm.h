#pragma once
// cDiagStream: the one diagnostics channel of the program.  Every message goes
// to the console at once and, up to the chosen level, into an XML diagnostics
// file in the PI diagnostics format.  A message is a chain of insertions ended
// by the text "[end-entry]"; the prefix of its first text sets its level.
#include <fstream>
#include <iomanip>
#include <ostream>
#include <string>

class cDiagStream {
public:
    cDiagStream(const std::string& fileName, int maxLevel);
    ~cDiagStream();
    cDiagStream(const cDiagStream&) = delete;
    cDiagStream& operator=(const cDiagStream&) = delete;

    cDiagStream& operator<<(const char* text);
    cDiagStream& operator<<(const std::string& text);
    cDiagStream& operator<<(char c);
    cDiagStream& operator<<(int value);
    cDiagStream& operator<<(long value);
    cDiagStream& operator<<(long long value);
    cDiagStream& operator<<(unsigned value);
    cDiagStream& operator<<(unsigned long value);
    cDiagStream& operator<<(double value);
    cDiagStream& operator<<(const void* pointer);
    cDiagStream& operator<<(decltype(std::setw(0)) width);

    const std::string& GetFileName() const { return fileName; }
    int GetMaxLevel() const { return maxLevel; }

    // Redirects console output (tests); the default is standard output.
    void SetConsole(std::ostream* out) { console = out; }

private:
    void WriteXmlText(const std::string& text);
    void BeginXmlEntry();
    template <class T> cDiagStream& InsertValue(const T& value);

    std::ofstream xmlFile;
    std::ostream* console;
    bool atMessageStart = true;
    bool suppressed = false;
    int messageLevel = 0;
    std::string pendingText;
    std::string fileName;
    int maxLevel;
};
