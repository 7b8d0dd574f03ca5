/*
 * Keeps variables in an unsorted vector. Access by name goes through the linear search of IndexOf,
 * whose -1 makes Set append and Get, Exists and Remove return false.
 */
#include "expr/parservars.h"

#include "expr/exprtext.h"

bool ParserVariables::Set(const char* name, double value) {
    ParserVariable entry;
    if (!CopyTextIfFits(entry.name, sizeof entry.name, name)) return false;
    entry.value = value;

    const int position = IndexOf(name);
    if (position >= 0) {
        // Overwrites the spelling too: setting "ans" after "Ans" leaves one entry, "ans".
        m_entries[position] = entry;
    } else {
        m_entries.push_back(entry);
    }
    return true;
}

bool ParserVariables::Get(const char* name, double& value) const {
    return GetByIndex(IndexOf(name), value);
}

bool ParserVariables::Exists(const char* name) const { return IndexOf(name) >= 0; }

bool ParserVariables::Remove(const char* name) {
    const int position = IndexOf(name);
    if (position < 0) return false;
    // Removing A from A, B, C leaves C, B, so positions obtained earlier may no longer match.
    m_entries[position] = m_entries.back();
    m_entries.pop_back();
    return true;
}

void ParserVariables::Clear() { m_entries.clear(); }

int ParserVariables::IndexOf(const char* name) const {
    for (int i = 0; i < Count(); ++i) {
        if (NamesEqual(m_entries[i].name, name)) return i;
    }
    return -1;
}

bool ParserVariables::GetByIndex(int position, double& value) const {
    if (!IsValidPosition(position)) return false;
    value = m_entries[position].value;
    return true;
}

const char* ParserVariables::GetNameByIndex(int position) const {
    // The pointer leads into the vector, so Set, Remove or Clear can invalidate it.
    return IsValidPosition(position) ? m_entries[position].name : nullptr;
}
