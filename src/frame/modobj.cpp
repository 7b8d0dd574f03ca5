// Placeholder model object operations.
#include "frame/modobj.h"

modelobject::modelobject(cDiagStream* d, const char*, int64_t, bool, bool, const char*, const char*,
                         int32_t*, int32_t*, int32_t*, int32_t, HRU*) { diag = d; }
void modelobject::WriteLog(int64_t, const char*) {}
void modelobject::SetReferenceDate(int64_t, int64_t, int64_t, int64_t) {}
void modelobject::SetReportInterval(int32_t) {}
int32_t modelobject::GetReportInterval() { return 0; }
double modelobject::GetTimeStep() { return 0; }
void modelobject::ControlFileError(const char*, const char*) { throw 17; }
void modelobject::WriteError(const char*, int32_t) { throw 18; }
void modelobject::ReadError(const char*, int32_t) { throw 19; }
int modelobject::ReadValue(FILE*, const char*, void*, const char*, char*) { return 0; }
int modelobject::ReadTwoValues(FILE*, const char*, void*, void*, const char*, char*) { return 0; }
bool modelobject::FindSection(const char*, bool) { return false; }
void modelobject::ResetStatistics(double) {}
void modelobject::AddToStatistics(double, double) {}
void modelobject::GetStatistics(double&, double&, double&, double&, double&, double&) {}
double modelobject::InterpolateLinear(double, double y1, double, double, double) { return y1; }
void modelobject::SetInitialized(int32_t) {}
void modelobject::DeleteModule() {}
void modelobject::PrependDirectory(const char*, char*) {}
void modelobject::SetGifGeoreference(double**, double, double, double) {}
void modelobject::CopyGridWhereValid(int32_t, int32_t, void*, double**) {}
