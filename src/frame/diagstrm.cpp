// Placeholder: console only, until the XML diagnostics file is written.
#include "frame/diagstrm.h"

#include <iostream>

cDiagStream::cDiagStream(const std::string& name, int level)
    : console(&std::cout), fileName(name), maxLevel(level) {}
cDiagStream::~cDiagStream() {}
cDiagStream& cDiagStream::operator<<(const char* text) {
    std::string t(text);
    size_t p = t.find("[end-entry]");
    if (p != std::string::npos) { *console << t.substr(0, p) << std::endl; return *this; }
    *console << t;
    return *this;
}
cDiagStream& cDiagStream::operator<<(const std::string& text) { *console << text; return *this; }
cDiagStream& cDiagStream::operator<<(char c) { *console << c; return *this; }
cDiagStream& cDiagStream::operator<<(int v) { *console << v; return *this; }
cDiagStream& cDiagStream::operator<<(long v) { *console << v; return *this; }
cDiagStream& cDiagStream::operator<<(long long v) { *console << v; return *this; }
cDiagStream& cDiagStream::operator<<(unsigned v) { *console << v; return *this; }
cDiagStream& cDiagStream::operator<<(unsigned long v) { *console << v; return *this; }
cDiagStream& cDiagStream::operator<<(double v) { *console << v; return *this; }
cDiagStream& cDiagStream::operator<<(const void* v) { *console << v; return *this; }
cDiagStream& cDiagStream::operator<<(decltype(std::setw(0)) w) { *console << w; return *this; }
void cDiagStream::WriteXmlText(const std::string&) {}
void cDiagStream::BeginXmlEntry() {}
