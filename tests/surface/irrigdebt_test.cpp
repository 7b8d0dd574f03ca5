// The river water that irrigation's fields owe: shared among the rules by
// their requests of the step that fell short, paid back by the next
// requests of the subbasin up to all they ask for, carried on while it
// lasts, and reported per rule at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "surface/irrigdebt.h"
#include "tables/irrtable.h"

namespace {

// Subbasin 1 of 2 km² (subbasin 2 of 1 km² owes nothing); rules 1 and 2.
// Step 1: rule 1 asks 3, rule 2 asks 1 (amount x relative area); the river
// gives 2 mm less, shared 3:1 -> rule 1 owes 1.5 mm (3000 m³), rule 2 0.5.
// Then the subbasin asks, in mm over it, and its fields get the share:
//   0.5 mm: all of it pays (share 0), 1.5 mm owed
//   1.0 mm: all of it pays (share 0), 0.5 mm owed
//   2.0 mm: 0.5 pays, share 0.75, nothing owed
//   1.0 mm: nothing owed, share 1
TEST(IrrigationDebt, PaidBackByTheNextRequestsAndReportedPerRule) {
    irrigationdebt debt;
    debt.Resize(2, 2, {0, 2, 1});
    debt.AddRequest(1, 1, 3);
    debt.AddRequest(1, 2, 1);
    debt.AddRequest(2, 1, 5);
    double shortfall[3] = {0, 2, 0};
    debt.Collect(shortfall, 2021, 7, 14, 24);
    EXPECT_EQ(shortfall[1], 0.0);  // collected
    struct Step {
        double mean, share;
    };
    for (const Step& s : {Step{0.5, 0}, Step{1, 0}, Step{2, 0.75}, Step{1, 1}}) {
        SCOPED_TRACE(s.mean);
        EXPECT_DOUBLE_EQ(debt.Pay(1, s.mean), s.share);
        EXPECT_EQ(debt.Pay(2, s.mean), 1.0);
    }

    // a second shortfall, of rule 2 alone, some steps later is still owed
    debt.AddRequest(1, 2, 4);
    shortfall[1] = 0.25;
    debt.Collect(shortfall, 2021, 8, 2, 24);

    std::vector<irrigation_rule> table(3);
    std::strcpy(table[1].name, "maize");
    std::strcpy(table[2].name, "beet");
    cDiagStream diag("", kLevelDebug);
    std::ostringstream console;
    diag.SetConsole(&console);
    debt.Report(diag, "irrigation", table.data());
    const std::string text = console.str();
    EXPECT_NE(text.find("in modul irrigation: irrigation rule 1 (maize): the rivers and "
                        "reservoirs could not give 3000 m3 of its surface water from 14.7.2021, "
                        "24 h to 14.7.2021, 24 h; its fields gave that water back in the steps "
                        "after\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("in modul irrigation: irrigation rule 2 (beet): the rivers and "
                        "reservoirs could not give 1500 m3 of its surface water from 14.7.2021, "
                        "24 h to 2.8.2021, 24 h; its fields gave that water back in the steps "
                        "after, except 500 m3 still owed at the end\n"),
              std::string::npos)
        << text;
}

}  // namespace
