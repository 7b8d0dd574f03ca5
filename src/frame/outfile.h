#pragma once
// cOutputFile: a file the program writes.  Every write (formatted or raw),
// the last flush and the close are checked; the first failure is kept with
// the system's reason (errno), so that a full disk or a failing device is
// never taken for success.  Writes after a failure are skipped.
//
// A writer opens the file, writes, and ends with CloseOrFail, which reports
// "FATAL: error writing <file>: <reason>" (code 18) or "FATAL: error closing
// <file>: <reason>" (code 27) and throws; a writer with a code of its own for
// the failure reads Failed(), FailureText() and FailureCode() instead.
#include <cstddef>
#include <cstdio>
#include <string>

class cDiagStream;

class cOutputFile {
public:
    cOutputFile() = default;
    // Closes a file still open without a check (error paths).
    ~cOutputFile();
    cOutputFile(const cOutputFile&) = delete;
    cOutputFile& operator=(const cOutputFile&) = delete;

    // Opens path with the fopen mode ("w", "a", "wb" ...); false (with the
    // reason kept) when it cannot be opened.
    bool Open(const std::string& path, const char* mode);
    bool IsOpen() const { return file != nullptr; }
    // Opens a text in memory under the file's name instead of the file, for
    // a file whose writing has to wait; after Close, TakeText hands the text
    // over.
    bool OpenText(const std::string& name);
    std::string TakeText();

    // As fprintf; false when the write failed (or an earlier one).
    bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Put(const char* text);
    bool Put(const std::string& text) { return Put(text.c_str()); }
    bool Write(const void* data, size_t bytes);

    // The stream, for a writer that formats into it by itself (a cTextPrinter
    // with its own check); its failures are found by Close through the
    // stream's error indicator.
    FILE* Stream() const { return file; }

    // Flushes and closes; true when every write and the close succeeded.
    bool Close();
    // Close, and on any failure the report and the throw described above.
    void CloseOrFail(cDiagStream* diag);
    // The report and the throw of a failure (Failed() must be true).
    [[noreturn]] void Fail(cDiagStream* diag) const;

    bool Failed() const { return errorNumber != 0; }
    const std::string& Path() const { return path; }
    // The system's reason of the first failure ("No space left on device").
    std::string Reason() const;
    // "error writing <file>: <reason>" (or opening, closing); a relative
    // path adds the working-folder note.
    std::string FailureText() const;
    // The reason part of FailureText: ": <reason>" and the note.
    std::string ReasonText() const;
    // 18 for a failed write or flush, 27 for a failed close, 26 for a file
    // that cannot be created.
    int FailureCode() const;

private:
    enum class Step { None, Open, Write, Close };
    bool Fault(Step step);

    FILE* file = nullptr;
    std::string path;
    // the text of OpenText: the stream's buffer while open, then the text
    char* textBuffer = nullptr;
    size_t textSize = 0;
    std::string text;
    int errorNumber = 0;
    Step failedStep = Step::None;
};
