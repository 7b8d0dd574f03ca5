// cOutputFile: checked writing of an output file.
#include "frame/outfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/gridhelp.h"
#include "frame/inputfile.h"
#include "frame/modobj.h"

cOutputFile::~cOutputFile() {
    // The stream is closed before the free because closing a memory stream can still flush into
    // textBuffer and move it.
    if (file) std::fclose(file);
    std::free(textBuffer);
}

// Keeps only the first failure and returns false, so callers can write "succeeded || Fault(step)".
// If the flush fails with ENOSPC and the close then fails too, the step stays Write and
// FailureCode gives 18, not 27.
bool cOutputFile::Fault(Step step) {
    if (errorNumber == 0) {
        // A failure that leaves errno at 0 still counts as one.
        errorNumber = errno != 0 ? errno : EIO;
        failedStep = step;
    }
    return false;
}

bool cOutputFile::Open(const std::string& name, const char* mode) {
    if (file) std::fclose(file);
    path = name;
    errorNumber = 0;
    failedStep = Step::None;
    // Cleared before the call, so that Fault cannot pick up a stale reason from earlier work.
    errno = 0;
    file = std::fopen(name.c_str(), mode);
    return file != nullptr || Fault(Step::Open);
}

bool cOutputFile::OpenText(const std::string& name) {
    if (file) std::fclose(file);
    std::free(textBuffer);
    textBuffer = nullptr;
    textSize = 0;
    text.clear();
    path = name;
    errorNumber = 0;
    failedStep = Step::None;
    errno = 0;
    // The stream keeps both addresses and updates buffer and size on a flush or close, so the two
    // members are current only after one of these.
    file = open_memstream(&textBuffer, &textSize);
    return file != nullptr || Fault(Step::Open);
}

// The swap leaves text empty, so a second call returns an empty string.
std::string cOutputFile::TakeText() {
    std::string taken;
    taken.swap(text);
    return taken;
}

bool cOutputFile::Print(const char* format, ...) {
    if (!file || Failed()) return false;
    std::va_list args;
    va_start(args, format);
    errno = 0;
    const int written = std::vfprintf(file, format, args);
    va_end(args);
    return written >= 0 || Fault(Step::Write);
}

bool cOutputFile::Put(const char* text) {
    if (!file || Failed()) return false;
    errno = 0;
    return std::fputs(text, file) != EOF || Fault(Step::Write);
}

bool cOutputFile::Write(const void* data, size_t bytes) {
    if (!file || Failed()) return false;
    errno = 0;
    // A short count is a failure; zero bytes compare 0 == 0 and succeed.
    return std::fwrite(data, 1, bytes, file) == bytes || Fault(Step::Write);
}

bool cOutputFile::Close() {
    if (!file) return !Failed();
    FILE* f = file;
    // Cleared first, so a repeated Close just returns the stored result and the destructor does
    // not close the stream again.
    file = nullptr;
    // The buffer's last bytes reach the file here: a full disk shows at the
    // flush, which counts as a write.  A failure on the stream through
    // Stream() shows in its error indicator.
    errno = 0;
    // If the flush succeeds but the error indicator is set, errno is normally still 0 and Fault
    // records EIO.
    if (!Failed() && (std::fflush(f) != 0 || std::ferror(f))) Fault(Step::Write);
    errno = 0;
    // Runs even after a failure, since the stream must be released.
    if (std::fclose(f) != 0) Fault(Step::Close);
    if (textBuffer) {
        // Must follow fclose, which completes the buffer; the explicit size keeps embedded zero
        // bytes.
        text.assign(textBuffer, textSize);
        std::free(textBuffer);
        textBuffer = nullptr;
        textSize = 0;
    }
    return !Failed();
}

void cOutputFile::CloseOrFail(cDiagStream* diag) {
    if (!Close()) Fail(diag);
}

void cOutputFile::Fail(cDiagStream* diag) const {
    *diag << "FATAL: " << FailureText() << kEndEntry;
    throw FailureCode();
}

std::string cOutputFile::Reason() const { return std::strerror(errorNumber); }

std::string cOutputFile::FailureText() const {
    const char* action = failedStep == Step::Open    ? "error opening "
                         : failedStep == Step::Close ? "error closing "
                                                     : "error writing ";
    return action + path + ReasonText();
}

std::string cOutputFile::ReasonText() const { return FileFailureReason(path, errorNumber); }

int cOutputFile::FailureCode() const {
    switch (failedStep) {
        case Step::Open: return kFileCreateCode;
        case Step::Close: return kWriteCloseCode;
        default: return kWriteErrorCode;
    }
}
