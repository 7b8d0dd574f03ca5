#pragma once
// cDiagStream: the one diagnostics channel of the program.  Every message goes
// to the console at once and, up to the chosen level, into an XML diagnostics
// file in the PI diagnostics format.  A message is a chain of insertions ended
// by the text "[end-entry]"; the prefix of its first text sets its level.
//
// Levels: "FATAL: " 0, "ERROR: " 1, "WARNING: " 2, "INFO: " 3, "DEBUG: " or no
// prefix 4, "SKIP: " 5 (interactive prompts: console only, never in the file).
#include <fstream>
#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

// Thrown by the constructor when no diagnostics file can be opened at all.
constexpr int kDiagFileOpenErrorCode = 320;
// Exit code of a run that went well but whose diagnostics file could not be
// written to its end (the code of every failed write).
constexpr int kDiagFileWriteErrorCode = 18;
// Name used when none is given and as fallback when the given one fails.
constexpr const char* kDefaultDiagFileName = "Flumo_Diag.xml";
// The text that ends a message; callers insert it as a text of its own.
constexpr const char* kEndEntry = "[end-entry]";

// Message levels.
constexpr int kLevelFatal = 0;
constexpr int kLevelError = 1;
constexpr int kLevelWarning = 2;
constexpr int kLevelInfo = 3;
constexpr int kLevelDebug = 4;
constexpr int kLevelSkip = 5;

class cDiagStream {
public:
    // fileName empty means "Flumo_Diag.xml"; maxLevel is the highest level that
    // reaches the file.  Throws kDiagFileOpenErrorCode when neither the given
    // name nor the default can be opened.  With holdFile the file is neither
    // opened nor truncated yet: what it would receive is kept in memory until
    // OpenHeldFile or DropHeldFile.
    cDiagStream(const std::string& fileName, int maxLevel, bool holdFile = false);
    // Closes the file as Close does.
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

    // Opens (and truncates) the held file and writes what it has received so
    // far; from then on it is written as the messages come.  Nothing when the
    // file is not held.  Throws kDiagFileOpenErrorCode as the constructor does.
    void OpenHeldFile();
    // Gives up the held file without touching it (another run writes it): the
    // messages reach the console only.  Nothing when the file is not held.
    void DropHeldFile();
    // The file is held: neither opened nor dropped yet.
    bool FileHeld() const { return holding; }

    // Closes an open element, writes the finish line and "</Diag>" and closes
    // the file (a held file is opened first); later insertions reach the
    // console only.  False when any write to the file failed, this last one
    // included, or a held file could not be opened.
    bool Close();
    // A write to the file failed: the file lacks messages from then on.  The
    // console was told once, naming the file and the system's reason.
    bool WriteFailed() const { return writeFailed; }

    const std::string& GetFileName() const { return fileName; }
    int GetMaxLevel() const { return maxLevel; }

    // Redirects console output (tests); the default is standard output.
    void SetConsole(std::ostream* out) { console = out; }

    // Level of a text's prefix at position 0 and the prefix length; -1 and 0
    // when the text starts with no level word.
    static int PrefixLevel(const std::string& text, size_t* prefixLength);
    // The file form of a text: entities for & < > ' ", ";" for line ends,
    // runs of dashes shortened to two, characters XML cannot carry replaced.
    static std::string EscapeXml(const std::string& text);
    // Local time as YYYY-MM-DDThh:mm:ss.
    static std::string TimeStamp();

    // Ends the file of the stream in use after a fault that stops the process
    // from inside a signal handler: closes an open element, adds the message
    // (plain text, nothing to escape) as a FATAL line, the finish line and
    // "</Diag>".  Async-signal-safe; does nothing when no file is in use.
    static void CloseAfterFault(const char* message);

private:
    // What kind of insertion reaches WriteXmlText.
    enum class TextKind { Text, String };

    // Opens fileName, falling back to the default name (console warning);
    // throws kDiagFileOpenErrorCode when neither opens.  A file that another
    // run writes (it holds the file's lock) is left alone, and said so on the
    // console: the messages then reach the console only.
    void OpenFile();
    // Tries attempt with fileName, then with the default name (console
    // warning); throws kDiagFileOpenErrorCode when both fail.
    void ResolveFileName(const std::function<bool(const std::string&)>& attempt);
    // True when the file can be written; creates it, empty, when it does not
    // exist (createdEmpty), but never truncates it.
    bool ProbeFile(const std::string& name);
    enum class FileOpening { Opened, Failed, InUse };
    // Opens and truncates the file of that name once its lock is taken.
    FileOpening OpenAndLock(const std::string& name);
    // Gives up the lock of the file (closing its descriptor).
    void ReleaseFileLock();
    // The XML declaration, the root element's start and the start line.
    void WriteHead();
    // Makes the open file known to CloseAfterFault.
    void RegisterForFault();
    // Where the file's text goes: the file, or memory while it is held.
    std::ostream& FileOut() { return holding ? static_cast<std::ostream&>(heldText) : xmlFile; }

    void WriteXmlText(const std::string& text, TextKind kind);
    void BeginXmlEntry();
    void WriteElementStart();
    void CloseOpenElement();
    void WriteStampLine(const char* what);
    // Flushes the file, so that it always holds what was inserted, and
    // records its state for CloseAfterFault.
    void SyncFile();
    bool FileGood() const { return holding || (xmlFile.is_open() && xmlFile.good()); }
    // Records the first failed write and says so on the console, directly:
    // a message through the stream itself would fail again.
    void NoteWriteFailure();
    template <class T> cDiagStream& InsertValue(const T& value);

    std::ofstream xmlFile;
    // The file's text while it is held (read back into the file when it
    // opens, without a copy).
    std::stringstream heldText;
    // The file's buffer, so that its writes need no allocation.
    static constexpr size_t kFileBufferBytes = 8192;
    char fileBuffer[kFileBufferBytes];
    bool holding = false;
    // Descriptor that holds the file's lock (flock) while it is written, so
    // that another run, of the same name of file, leaves it alone; -1 none.
    int lockDescriptor = -1;
    // The held file did not exist and was created, empty, by ProbeFile.
    bool createdEmpty = false;
    std::ostream* console;
    bool atMessageStart = true;
    bool suppressed = false;
    int messageLevel = 0;
    std::string pendingText;
    std::string fileName;
    int maxLevel;
    // An element start stands in the file whose description is not yet closed.
    bool elementOpen = false;
    bool writeFailed = false;
    bool closed = false;
};
