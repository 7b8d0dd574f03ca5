#pragma once
// Fixture of the test exit_codes_catches_missing: code constants of which the
// page beside the src folder lists all but kUnlistedError (a name the rule
// finds) and kDisguisedThrown (a name it finds only because it is thrown).
#include <csignal>
#include <cstdint>

constexpr int kListedCode = 7;
constexpr int kAliasCode = kListedCode;
constexpr int32_t kUnlistedError = 300;
constexpr int kSignalCode = 128 + SIGTERM;
constexpr int kDisguisedThrown = 9;

inline void Fail() { throw kDisguisedThrown; }
