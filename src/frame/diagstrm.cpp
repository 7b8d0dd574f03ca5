#include "frame/diagstrm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>

namespace {

// Level words, recognised only at position 0 of a text.
struct LevelPrefix {
    const char* text;
    int level;
};
const LevelPrefix kLevelPrefixes[] = {
    {"FATAL: ", kLevelFatal},     {"ERROR: ", kLevelError}, {"WARNING: ", kLevelWarning},
    {"INFO: ", kLevelInfo},       {"DEBUG: ", kLevelDebug}, {"SKIP: ", kLevelSkip},
};

// Namespace and schema of the PI diagnostics format.
const char* const kPiNamespace = "http://www.wldelft.nl/fews/PI";
const char* const kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kPiDiagSchema =
    "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd";
const char* const kPiDiagVersion = "1.2";

// Level of the start and finish lines.
constexpr int kStampLineLevel = kLevelInfo;

// Replacement for a byte that XML 1.0 cannot carry in an attribute.
constexpr char kUnrepresentable = '?';

// Length of the valid UTF-8 sequence starting at s[i] (1 to 4), or 0 when the
// bytes there are not a well-formed sequence of a character XML allows.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    unsigned long codePoint;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) { length = 2; codePoint = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { length = 3; codePoint = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { length = 4; codePoint = c & 0x07; }
    else return 0;
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (t & 0x3F);
    }
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length]) return 0;                     // overlong form
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;       // surrogate
    if (codePoint == 0xFFFE || codePoint == 0xFFFF) return 0;       // not an XML character
    if (codePoint > 0x10FFFF) return 0;
    return length;
}

// What CloseAfterFault needs to finish the file of the stream in use without
// the stream itself: its path, whether an element is open, and the offset of
// local time from UTC (a signal handler must not call localtime).
constexpr size_t kFaultPathCapacity = 4096;
char faultFilePath[kFaultPathCapacity];
std::atomic<const cDiagStream*> faultStream{nullptr};
volatile sig_atomic_t faultElementOpen = 0;
volatile long faultUtcOffsetSeconds = 0;

// Appends the text to buffer at position, as far as it fits.
size_t AppendText(char* buffer, size_t capacity, size_t position, const char* text) {
    while (*text != '\0' && position < capacity) buffer[position++] = *text++;
    return position;
}

// Appends value with at least the given number of digits.
size_t AppendNumber(char* buffer, size_t capacity, size_t position, long value, int digits) {
    char reversed[24];
    int count = 0;
    unsigned long rest = value < 0 ? 0UL : static_cast<unsigned long>(value);
    do {
        reversed[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && count < 23);
    while (count < digits && count < 23) reversed[count++] = '0';
    while (count > 0 && position < capacity) buffer[position++] = reversed[--count];
    return position;
}

// Time stamp of the seconds since the epoch, shifted to local time by the
// stored offset (civil date from the day count, proleptic Gregorian calendar).
size_t AppendFaultTimeStamp(char* buffer, size_t capacity, size_t position) {
    const long seconds = static_cast<long>(std::time(nullptr)) + faultUtcOffsetSeconds;
    long days = seconds / 86400;
    long secondOfDay = seconds % 86400;
    if (secondOfDay < 0) { secondOfDay += 86400; --days; }
    const long z = days + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long dayOfEra = z - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    position = AppendNumber(buffer, capacity, position, year, 4);
    position = AppendText(buffer, capacity, position, "-");
    position = AppendNumber(buffer, capacity, position, month, 2);
    position = AppendText(buffer, capacity, position, "-");
    position = AppendNumber(buffer, capacity, position, day, 2);
    position = AppendText(buffer, capacity, position, "T");
    position = AppendNumber(buffer, capacity, position, secondOfDay / 3600, 2);
    position = AppendText(buffer, capacity, position, ":");
    position = AppendNumber(buffer, capacity, position, secondOfDay / 60 % 60, 2);
    position = AppendText(buffer, capacity, position, ":");
    return AppendNumber(buffer, capacity, position, secondOfDay % 60, 2);
}

}  // namespace

void cDiagStream::CloseAfterFault(const char* message) {
    if (faultStream.load() == nullptr) return;
    faultStream.store(nullptr);   // once only
    const int file = ::open(faultFilePath, O_WRONLY | O_APPEND);
    if (file < 0) return;
    char text[2048];
    size_t length = 0;
    if (faultElementOpen) length = AppendText(text, sizeof text, length, "\"/>\n");
    length = AppendText(text, sizeof text, length, "\t<line level=\"0\" description= \"");
    length = AppendText(text, sizeof text, length, message);
    length = AppendText(text, sizeof text, length, "\"/>\n\t<line level=\"3\" description= \"Flumo finished at ");
    length = AppendFaultTimeStamp(text, sizeof text, length);
    length = AppendText(text, sizeof text, length, "\"/>\n</Diag>\n");
    const char* rest = text;
    while (length > 0) {
        const ssize_t written = ::write(file, rest, length);
        if (written <= 0) break;
        rest += written;
        length -= static_cast<size_t>(written);
    }
    ::close(file);
}

void cDiagStream::NoteWriteFailure() {
    // errno still holds the reason of the write that failed just before.
    const int error = errno != 0 ? errno : EIO;
    if (writeFailed) return;
    writeFailed = true;
    *console << "\nerror writing diagnostics file " << fileName << ": " << std::strerror(error)
             << "\nthe messages go on on the console only; the program will end with a "
                "non-zero exit status\n"
             << std::flush;
}

void cDiagStream::SyncFile() {
    if (holding) return;
    xmlFile.flush();
    if (xmlFile.is_open() && !xmlFile.good()) NoteWriteFailure();
    if (faultStream.load() != this) return;
    if (!FileGood()) {
        faultStream.store(nullptr);
        return;
    }
    faultElementOpen = elementOpen ? 1 : 0;
}

int cDiagStream::PrefixLevel(const std::string& text, size_t* prefixLength) {
    for (const LevelPrefix& p : kLevelPrefixes) {
        const size_t n = std::strlen(p.text);
        if (text.compare(0, n, p.text) == 0) {
            if (prefixLength) *prefixLength = n;
            return p.level;
        }
    }
    if (prefixLength) *prefixLength = 0;
    return -1;
}

std::string cDiagStream::EscapeXml(const std::string& text) {
    // Step 1: entities, line ends and characters XML cannot hold.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case '&': escaped += "&amp;"; ++i; continue;
            case '\n': escaped += ';'; ++i; continue;
            case '<': escaped += "&lt;"; ++i; continue;
            case '>': escaped += "&gt;"; ++i; continue;
            case '\'': escaped += "&apos;"; ++i; continue;
            case '"': escaped += "&quot;"; ++i; continue;
            default: break;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t') {
            escaped += kUnrepresentable;
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            escaped += kUnrepresentable;
            ++i;
            continue;
        }
        escaped.append(text, i, length);
        i += length;
    }
    // Step 2: every run of three or more dashes shrinks to two.
    std::string result;
    result.reserve(escaped.size());
    size_t dashRun = 0;
    for (char c : escaped) {
        dashRun = (c == '-') ? dashRun + 1 : 0;
        if (dashRun <= 2) result += c;
    }
    return result;
}

std::string cDiagStream::TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

cDiagStream::cDiagStream(const std::string& name, int level, bool holdFile)
    : console(&std::cout), fileName(name.empty() ? kDefaultDiagFileName : name), maxLevel(level) {
    // the file's buffer is the stream's own, taken now: writing the held
    // lines and the closing lines allocates nothing
    xmlFile.rdbuf()->pubsetbuf(fileBuffer, sizeof fileBuffer);
    holding = holdFile;
    // A held file is only tried at once (created when missing, never
    // truncated), so that a name that cannot be written falls back to the
    // default name, or ends the program, before anything else happens.
    if (holding) ResolveFileName([this](const std::string& n) { return ProbeFile(n); });
    if (!holding) OpenFile();
    WriteHead();
    if (!holding) RegisterForFault();
}

void cDiagStream::ResolveFileName(const std::function<bool(const std::string&)>& attempt) {
    if (attempt(fileName)) return;
    *console << "\n ----- Warning -----\n error opening diagnostics output file " << fileName << '\n'
             << "\nusing default name Flumo_Diag.xml in actual working directory\n "
                "-------------------\n\n"
             << std::endl;
    fileName = kDefaultDiagFileName;
    xmlFile.clear();
    if (attempt(fileName)) return;
    *console << "Error opening diagnostics output file " << fileName << std::endl;
    throw kDiagFileOpenErrorCode;
}

bool cDiagStream::ProbeFile(const std::string& name) {
    int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    createdEmpty = descriptor >= 0;
    if (descriptor < 0 && errno == EEXIST) descriptor = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

void cDiagStream::OpenFile() {
    FileOpening opening = FileOpening::Failed;
    ResolveFileName([this, &opening](const std::string& name) {
        opening = OpenAndLock(name);
        return opening != FileOpening::Failed;
    });
    if (opening == FileOpening::InUse)
        *console << "\nthe diagnostics file " << fileName
                 << " is written by another run: the messages of this run reach the console only\n"
                 << std::flush;
}

cDiagStream::FileOpening cDiagStream::OpenAndLock(const std::string& name) {
    // 1. open without truncating, and take the lock of a regular file (a
    //    device such as /dev/null is shared by every process)
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return FileOpening::Failed;
    struct stat info;
    const bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(descriptor);
        return FileOpening::InUse;
    }
    // 2. only a file no other run writes is truncated
    xmlFile.open(name, std::ios::out | std::ios::trunc);
    if (!xmlFile.is_open()) {
        ::close(descriptor);
        return FileOpening::Failed;
    }
    lockDescriptor = descriptor;
    return FileOpening::Opened;
}

void cDiagStream::ReleaseFileLock() {
    if (lockDescriptor < 0) return;
    ::close(lockDescriptor);
    lockDescriptor = -1;
}

void cDiagStream::WriteHead() {
    FileOut() << "<?xml version='1.0' encoding='UTF-8'?>\n"
              << "<Diag version=\"" << kPiDiagVersion << "\" xmlns=\"" << kPiNamespace << "\" \n"
              << "xmlns:xsi=\"" << kXsiNamespace << "\" \n"
              << "xsi:schemaLocation=\"" << kPiNamespace << ' ' << kPiDiagSchema << "\">\n";
    WriteStampLine("Flumo start at ");
}

void cDiagStream::RegisterForFault() {
    if (FileGood() && fileName.size() < kFaultPathCapacity) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        faultUtcOffsetSeconds = local.tm_gmtoff;
        std::memcpy(faultFilePath, fileName.c_str(), fileName.size() + 1);
        faultElementOpen = elementOpen ? 1 : 0;
        faultStream.store(this);
    }
}

void cDiagStream::OpenHeldFile() {
    if (!holding) return;
    holding = false;
    OpenFile();
    // The held text goes to the file from where it is kept, without a copy:
    // a run that ran out of memory still writes its lines.
    if (heldText.tellp() > 0) xmlFile << heldText.rdbuf();
    heldText.str(std::string());
    SyncFile();
    RegisterForFault();
}

void cDiagStream::DropHeldFile() {
    if (!holding) return;
    holding = false;
    heldText.str(std::string());
    if (createdEmpty) ::unlink(fileName.c_str());
}

cDiagStream::~cDiagStream() {
    // The stream is the last thing the program ends: nothing may leave it.
    try {
        Close();
    } catch (...) {
        NoteWriteFailure();
    }
    ReleaseFileLock();
}

bool cDiagStream::Close() {
    if (closed) return !writeFailed;
    // A file still held is written now: the program ends without having
    // given it up to another run.  One that cannot be opened was said on
    // the console.
    if (holding) {
        try {
            OpenHeldFile();
        } catch (int) {
            closed = true;
            return false;
        } catch (const std::bad_alloc&) {
            // the lines written so far stay in the file
            closed = true;
            NoteWriteFailure();
            return false;
        }
    }
    closed = true;
    const cDiagStream* self = this;
    faultStream.compare_exchange_strong(self, nullptr);
    if (!FileGood()) return !writeFailed;
    CloseOpenElement();
    WriteStampLine("Flumo finished at ");
    if (FileGood()) {
        xmlFile << "</Diag>\n";
        xmlFile.close();   // flushes the rest
        if (xmlFile.fail()) NoteWriteFailure();
    }
    ReleaseFileLock();
    return !writeFailed;
}

void cDiagStream::WriteStampLine(const char* what) {
    if (!FileGood()) return;
    FileOut() << "\t<line level=\"" << kStampLineLevel << "\" description= \"" << what
            << TimeStamp() << "\"/>\n";
    SyncFile();
}

void cDiagStream::WriteElementStart() {
    // Markup goes out unformatted so that a pending field width is kept for the
    // next value of the message.
    const std::string start =
        "\t<line level=\"" + std::to_string(messageLevel) + "\" description= \"";
    FileOut().write(start.data(), static_cast<std::streamsize>(start.size()));
    elementOpen = true;
    SyncFile();
}

void cDiagStream::CloseOpenElement() {
    if (!elementOpen) return;
    elementOpen = false;
    if (!FileGood()) return;
    static const char kClose[] = "\"/>\n";
    FileOut().write(kClose, sizeof kClose - 1);
    SyncFile();
}

void cDiagStream::WriteXmlText(const std::string& text, TextKind kind) {
    size_t prefixLength = 0;
    const int prefixLevel = PrefixLevel(text, &prefixLength);
    std::string body = text.substr(prefixLength);

    // a. A level prefix starts a new message.  A message left open (never
    //    ended) is closed first; this holds for "SKIP: " prompts too, so the
    //    file stays well-formed when the open message's text goes on after it.
    if (prefixLevel >= 0) {
        if (!atMessageStart) CloseOpenElement();
        messageLevel = prefixLevel;
        atMessageStart = true;
    } else if (atMessageStart) {
        // b. Without prefix, a text that begins a message is a debug message.
        messageLevel = kLevelDebug;
    }

    // c. Level filter and element start.
    suppressed = messageLevel == kLevelSkip || maxLevel < messageLevel;
    if (atMessageStart && !suppressed && FileGood()) WriteElementStart();
    atMessageStart = false;

    // d./e. Escaped text; the end of a message closes the element.  A string
    //    insertion never ends a message, so its text is kept as it stands.
    const size_t endPos = (kind == TextKind::Text) ? body.find(kEndEntry) : std::string::npos;
    const bool ends = endPos != std::string::npos;
    if (ends) body.erase(endPos);
    pendingText = EscapeXml(body);
    if (ends) pendingText += "\"/>";
}

void cDiagStream::BeginXmlEntry() {
    if (atMessageStart) {
        messageLevel = kLevelDebug;
        suppressed = maxLevel < messageLevel;
        if (!suppressed && FileGood()) WriteElementStart();
    }
    atMessageStart = false;
    suppressed = messageLevel == kLevelSkip || maxLevel < messageLevel;
}

cDiagStream& cDiagStream::operator<<(const char* text) {
    const std::string fullText = text ? text : "";

    // 1. Console: without the end marker and without the level prefix.
    std::string consoleText = fullText;
    const size_t endPos = consoleText.find(kEndEntry);
    const bool ends = endPos != std::string::npos;
    if (ends) consoleText.erase(endPos);
    size_t prefixLength = 0;
    PrefixLevel(consoleText, &prefixLength);
    consoleText.erase(0, prefixLength);
    if (!consoleText.empty()) *console << consoleText;

    // 2. XML state and the file form of the text.
    WriteXmlText(fullText, TextKind::Text);

    // 3. The text into the file.
    if (!suppressed && FileGood()) {
        FileOut() << pendingText;
        if (ends) elementOpen = false;
        SyncFile();
    }

    // 4. End of the message.
    if (ends) {
        *console << '\n';
        console->flush();
        if (!suppressed && FileGood()) {
            FileOut() << '\n';
            SyncFile();
        }
        CloseOpenElement();  // only when the element could not be ended above
        atMessageStart = true;
        suppressed = false;
    }
    return *this;
}

cDiagStream& cDiagStream::operator<<(const std::string& text) {
    *console << text;
    WriteXmlText(text, TextKind::String);
    if (!suppressed && FileGood()) {
        FileOut() << pendingText;
        SyncFile();
    }
    return *this;
}

// A single character is text: it is escaped like any other.
cDiagStream& cDiagStream::operator<<(char c) { return *this << std::string(1, c); }

template <class T> cDiagStream& cDiagStream::InsertValue(const T& value) {
    *console << value;
    BeginXmlEntry();
    if (!suppressed && FileGood()) {
        FileOut() << value;
        SyncFile();
    }
    return *this;
}

cDiagStream& cDiagStream::operator<<(int value) { return InsertValue(value); }
cDiagStream& cDiagStream::operator<<(long value) { return InsertValue(value); }
cDiagStream& cDiagStream::operator<<(long long value) { return InsertValue(value); }
cDiagStream& cDiagStream::operator<<(unsigned value) { return InsertValue(value); }
cDiagStream& cDiagStream::operator<<(unsigned long value) { return InsertValue(value); }
cDiagStream& cDiagStream::operator<<(double value) { return InsertValue(value); }
cDiagStream& cDiagStream::operator<<(const void* pointer) { return InsertValue(pointer); }
cDiagStream& cDiagStream::operator<<(decltype(std::setw(0)) width) { return InsertValue(width); }
