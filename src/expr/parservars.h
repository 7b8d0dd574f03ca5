#pragma once
// The named double values that expressions read and assign. Names are unique
// without regard to case; entries keep their insertion order except after
// Remove, which moves the last entry into the gap.
#include <vector>

struct ParserVariable {
    // Longest name, without the terminating zero.
    static constexpr int kMaxNameLength = 30;

    char name[kMaxNameLength + 1];
    double value;
};

class ParserVariables {
public:
    // Stores value under name: an existing entry of that name takes the name
    // as now written and the value, otherwise a new entry is appended. A name
    // longer than ParserVariable::kMaxNameLength is refused (false): cut to
    // the limit it would no longer match itself.
    bool Set(const char* name, double value);

    // The value of the entry of that name; false and value untouched when
    // there is none.
    bool Get(const char* name, double& value) const;

    bool Exists(const char* name) const;

    // Removes the entry of that name; the last entry takes its place. False
    // when there is none.
    bool Remove(const char* name);

    // Removes every entry; the storage stays allocated for reuse.
    void Clear();

    // 0-based position of the entry of that name, -1 when there is none.
    int IndexOf(const char* name) const;

    // The value at a 0-based position; false for a position outside the list.
    bool GetByIndex(int position, double& value) const;

    // The name at a 0-based position as last stored; nullptr outside the list.
    const char* GetNameByIndex(int position) const;

    int Count() const { return static_cast<int>(m_entries.size()); }

private:
    bool IsValidPosition(int position) const { return position >= 0 && position < Count(); }

    std::vector<ParserVariable> m_entries;
};
