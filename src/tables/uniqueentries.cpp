/*
 * Remembers where each key was first given and, when a key comes again, joins that place and the
 * new one into one message that goes to FailWithMessage with the list's code.
 */
#include "tables/uniqueentries.h"

#include "tables/blocktext.h"

namespace {
// "entry 2 at line 14", or "entry 2" when the line is not known.
std::string PlaceText(const std::string& entry, int64_t line) {
    return line > 0 ? entry + " at line " + std::to_string(line) : entry;
}
}  // namespace

void UniqueEntries::Note(cDiagStream* diag, const std::string& key, const std::string& entry,
                         int64_t line) {
    // emplace leaves an existing element untouched, so on a repeated key noted.first still holds
    // the first place; assigning through operator[] would overwrite it before the message is
    // built.
    const auto noted = firstPlace.emplace(key, std::make_pair(entry, line));
    if (noted.second) return;
    const std::pair<std::string, int64_t>& first = noted.first->second;
    FailWithMessage(diag,
                    "FATAL: error in " + where.where + ": " + key + " is given twice, in " +
                        PlaceText(first.first, first.second) + " and in " +
                        PlaceText(entry, line),
                    where.code);
}
