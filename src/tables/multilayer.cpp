/*
 * Reads a table of land-use entries that each name the layer codes of a cell, plus two scaling
 * numbers. The reader gets the entry count, allocates one array with a header in front, then
 * collects each entry's text block and hands it to the entry parser, which fills the fields in
 * place. Because the table is a raw array whose entries own raw lists, a failure partway has to
 * free it before the error travels on. On success the array passes to the caller, to be released
 * with the free function at the end.
 */
#include "tables/multilayer.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/strops.h"
#include "tables/blocktext.h"
#include "tables/uniqueentries.h"

namespace {
// Used when the key is absent from an entry; equal to the member's initial value in the class, so
// an unparsed entry holds the same number.
constexpr double kDefaultExtinction = 0.3;
constexpr double kDefaultLaiScale = 10.0;
// Inclusive limit: 100 layer codes are accepted, 101 fail the entry.
constexpr int kMaxLayers = 100;
}  // namespace

// Only the name needs clearing here, since the other members have initialisers in the class.
multilayer_landuse_class::multilayer_landuse_class() { std::memset(name, 0, sizeof(name)); }

multilayer_landuse_class::multilayer_landuse_class(int32_t c) : multilayer_landuse_class() {
    code = c;
}

// The two lists are separate allocations, so each is deleted once; copying is disabled in the
// class because a copied entry would delete the same lists again.
multilayer_landuse_class::~multilayer_landuse_class() {
    delete[] layer_codes;
    delete[] layer_codes_read;
    layer_codes = nullptr;
    layer_codes_read = nullptr;
}

// Allocates a new list without freeing the old one, so the caller must release its list first. On
// false, list and count stay as they were.
bool multilayer_landuse_class::ParseCodeList(cDiagStream* diag, const ValueSource& source,
                                             const std::string& text, const char* key,
                                             int32_t*& list, int32_t& count) {
    // 1. Value text of the key.
    std::string value;
    if (FindKeyValue(text, key, KeyOccurrence::First, value) != KeyStatus::Found) return false;
    // 2. Pieces between "," and ";": each piece is one integer word (words
    // after it are comment); an empty piece is dropped, one that is no
    // integer fails the list.
    std::vector<std::string> pieces;
    Tokenize(value, ",;", pieces);
    std::vector<int32_t> codes;
    for (const std::string& piece : pieces) {
        TextCursor cur(diag, source, piece);
        long v = 0;
        // The item number counts accepted codes, so dropped empty pieces do not advance it.
        if (cur.Integer(v, std::string(key) + " item " + std::to_string(codes.size() + 1)))
            codes.push_back(static_cast<int32_t>(v));
        else if (cur.Refused())
            return false;
    }
    // 3. The list with its count in front.
    count = static_cast<int32_t>(codes.size());
    // The extra element holds the count: codes 3 and 7 give {2, 3, 7}. With no codes the result is
    // {0} and still true, so the caller must check the count.
    list = new int32_t[count + 1];
    list[0] = count;
    for (int32_t k = 1; k <= count; ++k) list[k] = codes[k - 1];
    return true;
}

void multilayer_landuse_class::ParseEntry(multilayer_landuse_class& e, cDiagStream* diag,
                                          const ValueSource& table, int index,
                                          const std::string& text) {
    // 1. The layer list must be there.
    if (text.find("Landuse_Layers") == std::string::npos)
        FailWithMessage(diag,
                        std::string("FATAL: multiple landuse table: parameter Landuse_Layers not found ") +
                            text,
                        kMultilayerMissingLayersError);
    // The steps after a call to this rely on it not returning.
    auto fail = [&]() {
        std::ostringstream m;
        m << "FATAL: multilayer_landuse_table code " << e.code
          << ": some parameters could not be read\n" << text;
        FailWithMessage(diag, m.str(), kMultilayerParseError);
    };
    // 2. Code and name.
    if (!ReadCodeAndName(diag, EntrySource(table, "entry " + std::to_string(index)), text, e.code,
                         e.name, kMultilayerNameSize - 1))
        fail();
    e.code_read = e.code;
    // From here messages name the entry by its code, which is known only now; before that its
    // place in the table had to do.
    const ValueSource source = EntrySource(table, "code " + std::to_string(e.code));
    // 3. Layer codes and the copy as read.
    const std::string body = FromOpeningBrace(text);
    // Nulled as well as deleted, because a failed parse leaves the pointer untouched and the
    // destructor would otherwise free the old list twice.
    delete[] e.layer_codes;
    e.layer_codes = nullptr;
    if (!ParseCodeList(diag, source, body, "Landuse_Layers", e.layer_codes, e.layer_count) ||
        e.layer_count < 1 || e.layer_count > kMaxLayers)
        fail();
    delete[] e.layer_codes_read;
    // A separate array, so later changes to layer_codes leave the values as read intact. Three
    // layers take four integers, count included.
    e.layer_codes_read = new int32_t[e.layer_count + 1];
    std::memcpy(e.layer_codes_read, e.layer_codes, sizeof(int32_t) * (e.layer_count + 1));
    // 4./5. Extinction and scaling.
    std::string value;
    const struct { const char* key; double* target; double fallback; } singles[] = {
        {"k_extinct", &e.k_extinct, kDefaultExtinction}, {"LAI_scale", &e.LAI_scale, kDefaultLaiScale}};
    for (const auto& s : singles) {
        const KeyStatus status = FindKeyValue(body, s.key, KeyOccurrence::First, value);
        // A key without a value is an error, while a missing key takes the fallback.
        if (status == KeyStatus::NoValue) fail();
        *s.target = status == KeyStatus::Found ? NumberOfValue(diag, source, s.key, value)
                                               : s.fallback;
        if (!std::isfinite(*s.target)) {
            std::ostringstream m;
            m << "FATAL: multilayer_landuse_table code " << e.code << ": " << s.key << " is "
              << *s.target << ", which is not a finite number";
            FailWithMessage(diag, m.str(), kMultilayerParseError);
        }
    }
}

multilayer_landuse_class* ReadMultilayerLanduseBody(cDiagStream* diag, FILE* file,
                                                    const char* source) {
    // 2. Count.
    const int n = ReadEntryCount(diag, file, "multilayer_landuse_table", "entries",
                                 "[multilayer_landuse]", kMultilayerParseError);
    UniqueEntries codes(TableSource(source, "[multilayer_landuse]", kMultilayerParseError));
    // Rows 1 to n hold the entries and row 0 is the header, so n = 0 still gives a valid
    // one-element array.
    multilayer_landuse_class* table = new multilayer_landuse_class[n + 1];
    try {
        // 3. Codes preset to the rows, header code = n.
        for (int j = 1; j <= n; ++j) table[j].code = j;
        table[0].code = n;
        // 4. Entries.
        std::string text;
        for (int j = 1; j <= n; ++j) {
            EntryLine status = ReadEntryStartLine(file, text);
            // the line read last: the one a failure names
            std::string lastLine = text;
            // each entry is named with the line it begins on
            const int64_t firstLine = ControlFileLine(source, file);
            // Built from the line number taken before CollectBlock reads further, so messages
            // point to the entry's beginning.
            const ValueSource tableSource =
                TableSource(source, "[multilayer_landuse]", kMultilayerParseError, firstLine);
            if (status == EntryLine::Read) {
                // Tested before the block is collected, so the key must already be in the start
                // line's text.
                if (text.find("Landuse_Layers") == std::string::npos)
                    FailWithMessage(
                        diag,
                        std::string("FATAL: multiple landuse table: parameter Landuse_Layers not found ") +
                            text,
                        kMultilayerMissingLayersError);
                // Overwrites the status, so the single check below covers both the start line and
                // the block.
                status = CollectBlock(file, text, lastLine);
            }
            if (status != EntryLine::Read)
                FailEntryLine(diag, status, lastLine, "multilayer_landuse_table",
                              "entry " + std::to_string(j), n, source, file,
                              kMultilayerParseError);
            multilayer_landuse_class::ParseEntry(table[j], diag, tableSource, j, text);
            codes.Note(diag, "code " + std::to_string(table[j].code),
                       "entry " + std::to_string(j), firstLine);
            // 5. Equal layer counts.
            if (j >= 2 && table[j].layer_count != table[j - 1].layer_count) {
                // Comparing neighbours is enough to make all rows equal. Row 1 is not compared, as
                // row 0 is the header and its layer_count is no entry's.
                std::ostringstream m;
                m << "FATAL: \nThe numbers of landuse layers has to be equal for all multilayer-landuse types\n"
                  << "(here: multilayer-landuse type " << table[j].code << ": "
                  << table[j].layer_count << " layers, but multilayer-landuse type "
                  << table[j - 1].code << ": " << table[j - 1].layer_count << " layers)\n\n";
                FailWithMessage(diag, m.str(), kMultilayerLayerCountError);
            }
        }
    } catch (...) {
        // Runs the destructor of every row, which also frees the lists of entries already parsed.
        delete[] table;
        throw;
    }
    return table;
}

multilayer_landuse_class* ReadMultilayerLanduse(modelobject& owner, int32_t) {
    if (!owner.FindSection("[multilayer_landuse]", false)) return nullptr;
    return ReadMultilayerLanduseBody(owner.diag, owner.controlFile, owner.controlFilePath);
}

// Takes the pointer by reference to null it, so a repeated call, or one for an absent section,
// does nothing.
void FreeMultilayerTable(multilayer_landuse_class*& table) {
    delete[] table;
    table = nullptr;
}
