#pragma once
// The one-argument functions of the expression language, looked up by name
// without regard to case.

using ExprFunction = double (*)(double);

// The function of that name; nullptr when there is none.
ExprFunction FindFunction(const char* name);
