// defaultini: the control-file preprocessor.  "$set" lines define symbols,
// every "$" word is replaced by its symbol's value, "#" starts a comment and
// every "//" is removed.  The result is the copy "<control file>_<process>.$$$"
// that every part of the model reads.  It is made in memory first and written
// to its file only when the run holds its output folder, so that a run which
// is refused writes nothing.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/exitcodes.h"
#include "frame/outputpaths.h"
#include "tables/ctlline.h"
#include "setup/defltuzr.h"

namespace {
constexpr int32_t kSiteBuffers = 1;
constexpr int32_t kSymbolTableSize = 2000;     // entries 1..1999 are used
constexpr int kSymbolTextSize = 300;           // names and values: 299 characters
constexpr int kScratchWordSize = 100;          // first and third word: 99 characters
constexpr size_t kMaxSubstitutedLine = 1200;   // characters after substitution
// A line needing more substitutions than this holds a symbol that contains itself.
constexpr int kMaxSubstitutionsPerLine = 10000;
constexpr const char* kDefinitionKey = "$set";
constexpr const char* kCopyFormat = "%s_%d.$$$";
constexpr const char* kSeparator = "\n-----------------------------------------------------------\n";

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A Windows line end reads as a Unix one: the carriage return before the
// line feed is dropped, so that a line holding only it is an empty line.
void DropCarriageReturn(char* line) {
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\r') line[length - 1] = '\0';
}

// A line defines a symbol when its first word is "$set", however it is
// indented; "$set" further on in a line, or in a comment, defines nothing,
// and a word that merely begins with it ($setout) is a symbol like any other.
bool IsDefinition(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    const size_t keyLength = std::strlen(kDefinitionKey);
    return std::strncmp(line, kDefinitionKey, keyLength) == 0 &&
           (line[keyLength] == '\0' || IsWhite(line[keyLength]));
}

// A comment starts at the first "#", wherever it stands: the line ends there,
// and the blanks before the "#" go with it.  Every character of the text
// before it is kept ("-0.0065# K/m" is -0.0065).  True when a comment was cut.
bool CutComment(char* line) {
    char* hash = std::strchr(line, '#');
    if (!hash) return false;
    while (hash > line && (hash[-1] == ' ' || hash[-1] == '\t')) --hash;
    *hash = '\0';
    return true;
}

// Values that are numbers or hold an infinity or NaN text are never compared
// with the values of earlier symbols.
bool IsComparableValue(const char* value) {
    static const char* const kSpecialTexts[] = {"inf", "nan", "INF", "NAN", "Inf", "Nan"};
    for (const char* text : kSpecialTexts)
        if (std::strstr(value, text)) return false;
    char* end = nullptr;
    std::strtod(value, &end);
    return *end != '\0' || end == value;
}

// A value is one word: "$set $out = run 1/" would define $out as "run".  A
// comment may follow it.  The text after the value (rest) is checked; the
// fault's message when another word follows, else "".
std::string WordsAfterValue(const char* source, int64_t lineNumber, const char* name,
                            const char* rest) {
    while (*rest && IsWhite(*rest)) ++rest;
    if (*rest == '\0' || *rest == '#') return std::string();
    const char* end = rest;
    while (*end && !IsWhite(*end)) ++end;
    return std::string("FATAL: error in control file ") + source + " at line " +
           std::to_string(lineNumber) + ": the value of symbol " + name + " is followed by \"" +
           std::string(rest, end) +
           "\"; a value is one word (a name holding a blank cannot be given), and a comment "
           "after it starts with #";
}

// Owns the symbol table, the work buffers and the open files of one
// preprocessing run and gives them back however the run ends.
struct PreprocessorRun {
    defaultini& owner;
    char** names = nullptr;
    char** values = nullptr;
    int32_t count = 0;
    // the control file's line of each definition, entries 1..count
    std::vector<int64_t> definitionLines = std::vector<int64_t>(1, 0);
    char* line = nullptr;
    char* value = nullptr;
    char* word1 = nullptr;
    char* word3 = nullptr;
    FILE* source = nullptr;

    explicit PreprocessorRun(defaultini& o) : owner(o) {}
    ~PreprocessorRun() {
        if (source) std::fclose(source);
        for (int32_t k = 1; k <= count; ++k) {
            std::free(names[k]);
            std::free(values[k]);
        }
        owner.FreePreprocessorBuffers(line, value, word1, word3, names, values);
    }
};
}  // namespace

void defaultini::FreePreprocessorBuffers(void* b1, void* b2, void* b3, void* b4, void* b5,
                                         void* b6) {
    void* buffers[] = {b1, b2, b3, b4, b5, b6};
    for (void* buffer : buffers)
        if (buffer) std::free(buffer);
}

void defaultini::CompileSymbols(const char* source, char* target) {
    PreprocessorRun run(*this);
    run.line = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
    run.value = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
    run.word1 = static_cast<char*>(alloc_buffer(kScratchWordSize, kSiteBuffers));
    run.word3 = static_cast<char*>(alloc_buffer(kScratchWordSize, kSiteBuffers));
    run.names = static_cast<char**>(alloc_buffer(kSymbolTableSize * sizeof(char*), kSiteBuffers));
    run.values = static_cast<char**>(alloc_buffer(kSymbolTableSize * sizeof(char*), kSiteBuffers));
    *diag << "compiling symbols in control file " << source << "[end-entry]";

    // 1. the copy's path
    char copyPath[kPathBufferSize + 32];
    std::snprintf(copyPath, sizeof copyPath, kCopyFormat, source, static_cast<int>(processNumber));
    if (std::strlen(copyPath) > static_cast<size_t>(kMaxControlLine))
        ReportFatal((std::string("FATAL: the path of the control file ") + source +
               " is too long to form its preprocessed copy (at most " +
               std::to_string(kMaxControlLine) + " characters)").c_str(),
              kCodeOpen);
    std::strcpy(target, copyPath);

    run.source = std::fopen(source, "rt");
    if (!run.source)
        ReportFatal((std::string("FATAL: error opening ") + source + ": " + std::strerror(errno)).c_str(),
                    kCodeOpen);
    SkipByteOrderMark(run.source);

    auto tooLong = [&](int64_t lineNumber, const char* what, int limit) {
        ReportFatal((std::string("FATAL: error in control file ") + source + " at line " +
               std::to_string(lineNumber) + ": " + what + " longer than " +
               std::to_string(limit) + " characters").c_str(),
              kCodeControlFile);
    };

    auto nulByte = [&](int64_t lineNumber) {
        ReportFatal((std::string("FATAL: error in control file ") + source + " at line " +
               std::to_string(lineNumber) + ": the line holds a NUL byte (this is not a text file)")
                  .c_str(),
              kCodeControlFile);
    };

    // 2. pass 1: the definitions
    int64_t lineNumber = 0;
    for (;;) {
        const ControlLine status = ReadControlLine(run.source, run.line);
        if (status == ControlLine::EndOfFile) break;
        ++lineNumber;
        if (status == ControlLine::TooLong) tooLong(lineNumber, "line", kMaxControlLine);
        if (status == ControlLine::NulByte) nulByte(lineNumber);
        DropCarriageReturn(run.line);
        if (!IsDefinition(run.line)) continue;
        CutComment(run.line);

        if (run.count + 1 >= kSymbolTableSize)
            ReportFatal((std::string("FATAL: error in control file ") + source + " at line " +
                   std::to_string(lineNumber) + ": more than " +
                   std::to_string(kSymbolTableSize - 1) + " symbols").c_str(),
                  kCodeControlFile);
        const int32_t k = run.count + 1;
        run.names[k] = static_cast<char*>(alloc_buffer(kSymbolTextSize, kSiteBuffers));
        run.values[k] = static_cast<char*>(alloc_buffer(kSymbolTextSize, kSiteBuffers));
        run.count = k;
        // $set, the name, =, the value
        const char* rest = run.line;
        if (CopyWord(rest, run.word1, kScratchWordSize - 1, &rest) < 0)
            tooLong(lineNumber, "first word", kScratchWordSize - 1);
        if (CopyWord(rest, run.names[k], kSymbolTextSize - 1, &rest) < 0)
            tooLong(lineNumber, "symbol name", kSymbolTextSize - 1);
        if (CopyWord(rest, run.word3, kScratchWordSize - 1, &rest) < 0)
            tooLong(lineNumber, "third word", kScratchWordSize - 1);
        if (CopyWord(rest, run.values[k], kSymbolTextSize - 1, &rest) < 0)
            tooLong(lineNumber, "symbol value", kSymbolTextSize - 1);
        run.definitionLines.push_back(lineNumber);
        const std::string afterValue = WordsAfterValue(source, lineNumber, run.names[k], rest);
        if (!afterValue.empty()) ReportFatal(afterValue, kCodeControlFile);
        for (int32_t e = 1; e < k; ++e)
            if (std::strcmp(run.names[e], run.names[k]) == 0)
                ReportFatal(std::string("FATAL: error in control file ") + source + " at line " +
                                std::to_string(lineNumber) + ": the symbol " + run.names[k] +
                                " is defined twice, at line " +
                                std::to_string(run.definitionLines[e]) + " and at line " +
                                std::to_string(lineNumber) +
                                "; every use would take the first value",
                            kCodeControlFile);

        // a value may use every symbol defined before it (and itself)
        std::strcpy(run.value, run.values[k]);
        ReplaceSymbols(run.value, lineNumber, run.names, run.values, k);
        if (std::strlen(run.value) > static_cast<size_t>(kSymbolTextSize - 1))
            tooLong(lineNumber, "substituted symbol value", kSymbolTextSize - 1);
        std::strcpy(run.values[k], run.value);

        if (k > 1 && IsComparableValue(run.values[k])) {
            for (int32_t e = 1; e < k; ++e) {
                if (std::strcmp(run.values[e], run.values[k]) != 0) continue;
                *diag << "INFO: \n------------------------ WARNING --------------------------"
                      << "\npossible error in control file!\n"
                      << "content of symbol " << run.names[e] << " is the same as symbol "
                      << run.names[k] << ", \n (which is: " << run.values[k] << ").\n"
                      << "this may lead to collusions!" << kSeparator << "[end-entry]";
            }
        }
    }

    if (std::fseek(run.source, 0, SEEK_SET) != 0)
        ReportFatal((std::string("FATAL: error rewinding ") + source).c_str(), kCodeOpen);
    SkipByteOrderMark(run.source);

    // 3. pass 2: the copy, in memory; each line gets a blank in front.  The
    //    origin of every line of the copy is noted for the messages.  The
    //    definitions and the comment lines, however indented, are left out:
    //    no part reads them, and a list that ends at an empty line is not
    //    ended by a comment.  A line of blanks is written as the empty line
    //    it is to every reader.
    std::string copy;
    std::vector<CopyLineOrigin> origins;
    lineNumber = 0;
    for (;;) {
        run.line[0] = ' ';
        const ControlLine status = ReadControlLine(run.source, run.line + 1);
        if (status == ControlLine::EndOfFile) break;
        ++lineNumber;
        if (status == ControlLine::TooLong) tooLong(lineNumber, "line", kMaxControlLine);
        if (status == ControlLine::NulByte) nulByte(lineNumber);
        DropCarriageReturn(run.line);
        if (IsDefinition(run.line)) continue;
        const bool commented = std::strchr(run.line, '#') != nullptr;
        ReplaceSymbols(run.line, lineNumber, run.names, run.values, run.count);
        const bool blank = IsBlankText(run.line);
        if (blank && commented) continue;
        origins.push_back({static_cast<int64_t>(copy.size()), lineNumber});
        if (!blank) copy += run.line + 1;
        copy += '\n';
    }

    FILE* file = run.source;
    run.source = nullptr;
    if (std::fclose(file) != 0)
        ReportFatal((std::string("FATAL: error closing ") + source).c_str(), kCodeClose);
    pendingCopy.swap(copy);
    pendingCopyPath = target;
    copyPending = true;
    NoteControlFileCopy(target, source, std::move(origins));
}

void defaultini::WritePreprocessedCopy() {
    if (!copyPending || copyOnlyInMemory) return;
    const std::string& target = pendingCopyPath;
    // The parts read the copy back; no other output may be it.
    PlanOutputFile(target, "preprocessed copy of the control file", true);
    FILE* file = std::fopen(target.c_str(), "wt");
    if (!file)
        ReportFatal("FATAL: error opening " + target + ": " + std::strerror(errno), kCodeOpen);
    const bool written =
        std::fwrite(pendingCopy.data(), 1, pendingCopy.size(), file) == pendingCopy.size() &&
        std::fflush(file) == 0;
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written)
        ReportFatal("FATAL: error writing " + target + ": " +
                        std::strerror(written ? errno : writeError),
                    kWriteErrorCode);
    copyPending = false;
    std::string().swap(pendingCopy);
}

void defaultini::RefuseMisspeltSectionHeaders() {
    FILE* file = OpenControlText(controlFilePath);
    if (!file)
        ReportFatal(std::string("FATAL: error opening ") + controlFilePath, kCodeOpen);
    try {
        RefuseMisspeltSections(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}

FILE* defaultini::OpenControlText(const char* path) {
    if (!copyPending || !path || pendingCopyPath != path) {
        FILE* file = std::fopen(path, "rt");
        if (file) SkipByteOrderMark(file);
        return file;
    }
    static char emptyCopy[1] = "";
    return fmemopen(pendingCopy.empty() ? emptyCopy : &pendingCopy[0], pendingCopy.size(), "r");
}

char* defaultini::ReplaceSymbols(char* line, int64_t lineNumber, char** names, char** values,
                                 int32_t symbolCount) {
    CutComment(line);

    std::string text(line);
    int substitutions = 0;
    // the control file being compiled (the source CompileSymbols was given)
    const std::string place = std::string("control file") +
                              (controlFileCopy[0] ? std::string(" ") + controlFileCopy : "") +
                              " at line " + std::to_string(lineNumber);
    for (size_t dollar = text.find('$'); dollar != std::string::npos; dollar = text.find('$')) {
        // the symbol word: up to white space, cut at "//" and ";"
        size_t wordEnd = dollar;
        while (wordEnd < text.size() && !IsWhite(text[wordEnd])) ++wordEnd;
        std::string word = text.substr(dollar, wordEnd - dollar);
        const size_t slashes = word.find("//");
        if (slashes != std::string::npos) word.erase(slashes);
        const size_t semicolon = word.find(';');
        if (semicolon != std::string::npos) word.erase(semicolon);

        int32_t symbol = 0;
        for (int32_t k = 1; k <= symbolCount && symbol == 0; ++k)
            if (word == names[k]) symbol = k;
        if (symbol == 0)
            ReportFatal((std::string("FATAL: ") + kSeparator + "possible error in control file!\n" +
                   "undefined symbol at line " + std::to_string(lineNumber) + ":\n" + text +
                   "\n(" + place + ": \"" + word +
                   "\" names no symbol defined with $set; a note after a value starts with #)" +
                   kSeparator).c_str(),
                  kCodeControlFile);
        if (++substitutions > kMaxSubstitutionsPerLine)
            ReportFatal(("FATAL: error in " + place + ": the substitution of symbol " +
                   names[symbol] +
                   " does not end (its value contains the symbol itself)").c_str(),
                  kCodeControlFile);
        text.replace(dollar, word.size(), values[symbol]);
        if (text.size() > kMaxSubstitutedLine)
            ReportFatal(("FATAL: error in " + place + ": the line is longer than " +
                   std::to_string(kMaxSubstitutedLine) + " characters after substitution").c_str(),
                  kCodeControlFile);
    }

    for (size_t slashes = text.find("//"); slashes != std::string::npos;
         slashes = text.find("//"))
        text.erase(slashes, 2);

    std::memcpy(line, text.c_str(), text.size() + 1);
    return line;
}
