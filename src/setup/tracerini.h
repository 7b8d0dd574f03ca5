#pragma once
// tracer_ini_class: reads the tracer list of the section
// "[substance_transport]" into the tracer table that the application hands to
// the tracer set-up of every sub-model.
#include <cstdint>

#include "frame/modobj.h"
#include "frame/tracerops.h"

class tracer_ini_class : public modelobject {
public:
    // error: 0 on success, else the code of the failure (reported).  The count
    // and the table are handed out only on success; the table stays owned by
    // this object.
    tracer_ini_class(int32_t& error, cDiagStream* diagStream, const char* controlFilePath,
                     int64_t ignored, int32_t& count, tracer_info_table& table,
                     bool writeAscii, bool writeDouble, const char* initialStateDirectory,
                     const char* defaultOutputDirectory, uint64_t* decompCounts,
                     processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
                     HRU* hrus);

    void DeleteModule() override;

    int32_t tracerCount = 0;
    tracer_info_table tracerTable = nullptr;   // owned [0..tracerCount]

private:
    void ReadTracerList();
    void ReadTracerLine(int32_t i);
    void FreeTable();
    [[noreturn]] void Fail(int32_t code);
};
