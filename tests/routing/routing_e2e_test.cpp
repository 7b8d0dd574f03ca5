// The routing section read by the built program: faults of the section end
// the run with their code and message.
#include <gtest/gtest.h>

#include <string>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

const char* const kChannel =
    " (km=2, kf=5, bm=4, bf=20, H=1, kstm=30, kstf=15, I=0.001, L=5000, A=10)";

std::string Section(const std::string& tableLine, const std::string& descriptions) {
    return "1   switch\n1440   time step\n" + tableLine +
           "\nqstat.txt 2001\nnone.txt\n0   descriptors\n0   offset\n" + descriptions;
}

TEST(RoutingProgram, SectionFaultsEndTheRun) {
    struct Case {
        const char* label;
        std::string section;
        bool last;  // the routing section ends the control file
        int status;
        std::vector<std::string> messages;
    };
    const std::string tg = "TG 1 (A=1, v=1)\nOL 2" + std::string(kChannel) + "\n";
    const Case cases[] = {
        {"incomplete table line",
         Section("10 1000 20", tg + "\n"),
         false,
         17,
         {"values for min/max specific discharge and/or discharge and time interval splitting",
          "Exception 17 caught at top level!"}},
        {"intervals not whole",
         Section("10 1000 7.5 1", tg + "\n"),
         false,
         17,
         {"must be a whole number from 1 to 100000", "Exception 17 caught at top level!"}},
        {"no line after the last description",
         Section("10 1000 20 1", tg),
         true,
         38,
         {"error reading a routing description from control file! (eof reached).",
          "Exception 38 caught at top level!"}},
        // without the soil model there is no runoff to route
        {"no runoff",
         Section("10 1000 20 1", "\n"),
         false,
         43,
         {"number inbetween areas (routings)    : 0\n",
          "No valid discharges for discharge routing!\nYou have to run the model including at "
          "least precipitation interpolation and soil model\nif discharges are wished.",
          "Exception 43 caught at top level!"}},
        // abstractions are counted in the first pass (this basin has no
        // subbasins of the soil model, so the description itself fails)
        {"an abstraction is counted",
         Section("10 1000 20 1", tg + "AL 1 = intern 1 2 10 mm\n\n"),
         false,
         41,
         {"number of abstractions         (AL)  : 1\n", "there is no subbasin with code 1",
          "Exception 41 caught at top level!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        if (c.last) model.Remove("routing_model");
        model.Set("routing_model", c.section);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, c.messages)) << run.console;
    }
}

}  // namespace
