#pragma once
// multilayer_landuse_class: one entry of "[multilayer_landuse]": the land-use
// codes of the vegetation layers of a cell, with an extinction coefficient and
// a leaf-area scaling value.  The table is an array of n+1 entries; entry 0 is
// a header whose code holds n.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/valuecheck.h"

class cDiagStream;
class modelobject;

constexpr int kMultilayerNameSize = 200;
// Error codes of the multilayer table.
constexpr int kMultilayerParseError = 110;
constexpr int kMultilayerLayerCountError = 111;
constexpr int kMultilayerMissingLayersError = 112;

class multilayer_landuse_class {
public:
    multilayer_landuse_class();
    explicit multilayer_landuse_class(int32_t code);
    ~multilayer_landuse_class();
    multilayer_landuse_class(const multilayer_landuse_class&) = delete;
    multilayer_landuse_class& operator=(const multilayer_landuse_class&) = delete;

    // table names the section (and file) for the messages of values that are
    // not numbers, index is the entry's place in the table.
    static void ParseEntry(multilayer_landuse_class& entry, cDiagStream* diag,
                           const ValueSource& table, int index, const std::string& text);
    // Comma-separated integers of a key: list[0] = count, list[1..count].
    // False when the key or its value text is missing, or when a piece is
    // not an integer word (reported before the caller's own message).
    static bool ParseCodeList(cDiagStream* diag, const ValueSource& source,
                              const std::string& text, const char* key, int32_t*& list,
                              int32_t& count);

    char name[kMultilayerNameSize];
    int32_t code = 0;
    int32_t* layer_codes = nullptr;
    int32_t layer_count = 1;
    int32_t* layer_codes_read = nullptr;
    int32_t code_read = 0;
    double k_extinct = 0.3;
    double LAI_scale = 10.0;
};

// Reads the optional "[multilayer_landuse]"; null when the section is absent.
multilayer_landuse_class* ReadMultilayerLanduse(modelobject& owner, int32_t modelVariant);
// Reads the table body from an open file positioned after the section header.
// source, when given, is the control file's name for messages.
multilayer_landuse_class* ReadMultilayerLanduseBody(cDiagStream* diag, FILE* file,
                                                    const char* source = nullptr);
void FreeMultilayerTable(multilayer_landuse_class*& table);
