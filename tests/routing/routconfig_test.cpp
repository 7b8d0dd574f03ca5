// The configuration of the routing model: the head of "[routing_model]", the
// routing descriptions with their keywords and values, the network checks,
// the partial areas with the area check and the observed-discharge table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "routfixture.h"

using routtest::Channel;
using routtest::RoutingFixture;
using routtest::RoutingHead;

namespace {

// Codes 1, 2, 3, 17 with shares 0.1, 0.2, 0.3, 0.4 of 100 km².
RoutingFixture Basin() { return RoutingFixture({1, 2, 3, 17}, {0.1, 0.2, 0.3, 0.4}, 100); }

const std::string kChannel = Channel(2, 5, 4, 20, 1, 30, 15, 0.001, 5000, 10);

TEST(RoutingKeywords, CountingFindsOverlappingMatchesAnywhere) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t count;
    };
    const Case cases[] = {{"OLOL", "OL", 2},    {"OOO", "OO", 2},   {"ol Ol OL", "OL", 1},
                          {"", "OL", 0},        {"TOL=1", "OL", 1}, {"9&10&11", "&", 2},
                          {"SUMTRIB", "OL", 0}, {"x", "", 0}};
    for (const Case& c : cases) EXPECT_EQ(CountSubstring(c.text, c.pattern), c.count) << c.text;
}

// One description with every kind of channel: TG 3 takes subbasin 1 through
// its own channel, 2 and 17 summed through one channel, and a constant
// inflow of 2.5 m3/s.
TEST(RoutingConfiguration, ReadsADescriptionWithEveryKindOfChannel) {
    RoutingFixture f = Basin();
    const std::string descriptions = "TG 3 (A=30, v=1)\nOL 1" + kChannel + "\nSUMTRIB 2&17" +
                                     kChannel + "\nZL 1 = constant 2.5" + kChannel + "\n\n";
    ASSERT_EQ(f.Build(RoutingHead(), descriptions), 0) << f.Console();
    const std::string console = f.Console();
    for (const char* line :
         {"number inbetween areas (routings)    : 1\n",
          "number tributaries  total      (OL)  : 3\n",
          " - flowing into another at the end   : 1\n",
          " - flowing into another at the start : 2\n",
          "so the total of routingchannels is   : 2\n",
          "number of inflows              (ZL)  : 1\n",
          "number of abstractions         (AL)  : 0\n",
          "number reservoirs              (SP)  : 0\n", "reading routing description 1\n"})
        EXPECT_TRUE(f.Shows(line)) << line << console;
    EXPECT_EQ(console.find("WARNING"), std::string::npos) << console;

    abflussmodellklasse& model = *f.part;
    ASSERT_EQ(model.descriptionCount, 1);
    routingclass& e = f.Element(1);
    EXPECT_EQ(e.targetCode, 3);
    ASSERT_EQ(e.counts.Channels(), 3);
    EXPECT_EQ(e.channels[1].kind, channelkind::tributary);
    EXPECT_EQ(e.channels[1].code, 1);
    EXPECT_EQ(e.channels[2].kind, channelkind::summed);
    EXPECT_EQ(e.channels[2].code, 2);
    EXPECT_EQ(e.channels[2].joined, std::vector<int32_t>{17});
    EXPECT_EQ(e.channels[3].kind, channelkind::inflow);
    EXPECT_EQ(e.channels[3].code, 1);
    EXPECT_EQ(e.inflows[1].number, 1);
    EXPECT_EQ(e.inflows[1].modus, kInflowConstant);
    EXPECT_DOUBLE_EQ(e.inflows[1].values[0], 2.5);

    // where the water goes (indices: code 1 -> 1, 2 -> 2, 3 -> 3, 17 -> 4)
    routingtarget* t = model.GetRoutingTarget();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tributaries[1], 1);
    EXPECT_EQ(t->tributaries[2], 2);
    EXPECT_EQ(t->tributaries[3], 4);
    EXPECT_EQ(t->tributaries[4], 0);
    EXPECT_EQ(t->downstream[1], 3);
    EXPECT_EQ(t->downstream[2], 3);
    EXPECT_EQ(t->downstream[4], 3);
    EXPECT_EQ(t->downstream[3], 0);
    EXPECT_EQ(t->description[3], 1);

    // partial areas: target 0.3, OL 1 0.1, SUMTRIB 0.2 + 0.4, of a sum of 1.0
    EXPECT_NEAR(e.shares[0], 0.3, 1e-12);
    EXPECT_NEAR(e.shares[1], 0.1, 1e-12);
    EXPECT_NEAR(e.shares[2], 0.6, 1e-12);
    EXPECT_NEAR(model.abfrel[0][3], 1.0, 1e-12);
    EXPECT_EQ(model.abfrel[1][3], 1.0);
    // the zone grid's area of 3 and its tributaries is 100 km², not 30
    EXPECT_TRUE(
        f.Shows("INFO: Basin 3: area in contr.file: 30 <-> zone-grid 100 "
                "(adjusted to the latter)"))
        << console;
    EXPECT_DOUBLE_EQ(e.A_TG, 100);
    // the unit of the routed discharge comes from "[output_interval]"
    EXPECT_EQ(model.outputUnit, 1);
    // one table file per channel, in the working directory
    EXPECT_TRUE(routtest::FileExists(f.File("wq_table.001")));
    EXPECT_TRUE(routtest::FileExists(f.File("wq_table.002")));
    EXPECT_TRUE(routtest::FileExists(f.File("wq_tabZL.001")));
    EXPECT_EQ(routtest::SplitLines(routtest::ReadFile(f.File("wq_table.002")))[0],
              "waterlevel-discharge-table for the channel of subbasins 2 and 17 to the outlet of "
              "subbasin 3");
}

// Shares scale with the target's second value; an area within 0.001 km² of
// the zone grid's stays as entered, without a message.
TEST(RoutingConfiguration, PartialAreasAndTheAreaCheck) {
    RoutingFixture f = Basin();
    const std::string descriptions = "TG 2 (A=30.0005, v=2)\nOL 1" + kChannel +
                                     "\nTG 17 (A=100, v=1)\nOL 2" + kChannel + "\nOL 3" + kChannel +
                                     "\n\n";
    ASSERT_EQ(f.Build(RoutingHead(), descriptions), 0) << f.Console();
    routingclass& first = f.Element(1);
    // 2 with 1: 0.2 and 0.1 of 0.3, times v = 2
    EXPECT_NEAR(first.shares[0], 0.2 / 0.3 * 2, 1e-12);
    EXPECT_NEAR(first.shares[1], 0.1 / 0.3 * 2, 1e-12);
    EXPECT_DOUBLE_EQ(first.A_TG, 30.0005);
    EXPECT_EQ(f.Console().find("INFO: Basin 2"), std::string::npos);
    // 17 takes 2 with its tributary 1 (0.3), 3 (0.3) and itself (0.4)
    routingclass& second = f.Element(2);
    EXPECT_NEAR(second.shares[0], 0.4, 1e-12);
    EXPECT_NEAR(second.shares[1], 0.3, 1e-12);
    EXPECT_NEAR(second.shares[2], 0.3, 1e-12);
    EXPECT_NEAR(f.part->abfrel[0][4], 1.0, 1e-12);
    EXPECT_EQ(f.part->abfrel[1][2], 2.0);
    EXPECT_EQ(f.Console().find("INFO: Basin 17"), std::string::npos) << f.Console();
}

// A keyword is a whole word where an entry begins: inside a label
// ("ALtitude"), a word ("NATURAL") or the note after an entry's ")" ("below
// the TG 2 junction") it is no entry, and the description reads as without it.
TEST(RoutingConfiguration, KeywordsInLabelsAndNotesAreNoEntries) {
    const std::string plain = "TG 3 (A=30, v=1)\nOL 1" + kChannel + "\nOL 2" + kChannel +
                              "\nOL 17" + kChannel + "\n\n";
    const std::string noted = "TG 3 (ALtitude=30, v=1)   -- SP 9 follows in spring\nOL 1" + kChannel +
                              "   NATURAL CHANNEL below the TG 2 junction\nOL 2" + kChannel +
                              " -- ZL and AL follow later\nOL 17" + kChannel + "\n\n";
    for (const std::string& descriptions : {plain, noted}) {
        RoutingFixture f = Basin();
        ASSERT_EQ(f.Build(RoutingHead(), descriptions), 0) << f.Console();
        EXPECT_EQ(f.part->descriptionCount, 1);
        EXPECT_TRUE(f.Shows("number tributaries  total      (OL)  : 3\n")) << f.Console();
        EXPECT_TRUE(f.Shows("number of inflows              (ZL)  : 0\n"));
        EXPECT_TRUE(f.Shows("number of abstractions         (AL)  : 0\n"));
        EXPECT_TRUE(f.Shows("number reservoirs              (SP)  : 0\n"));
    }
}

// The channel values' labels are free, but a label a letter away from its
// value's own ("kmm" for km, "kf" where km stands) is refused naming the
// label meant; another case or a label of one letter is free.
TEST(RoutingConfiguration, ANearMissOfAChannelLabelIsRefused) {
    const std::string own = "(km=4, kf=12, bm=8, bf=50, H=1.5, kstm=30, kstf=15, I=0.001, L=9000, A=10)";
    const struct {
        std::string from, to;
        int code;
        const char* message;
    } cases[] = {
        {"km=4", "kmm=4", 17, "the label \"kmm\" of value 1 of OL 1 is a near miss of km"},
        {"km=4, kf=12", "kf=4, km=12", 17, "the label \"kf\" of value 1 of OL 1 is a near miss of km"},
        {"kstf=15", "kstff=15", 17, "the label \"kstff\" of value 7 of OL 1 is a near miss of kstf"},
        {"km=4", "KM=4", 0, nullptr},
        {"H=1.5", "d=1.5", 0, nullptr},
        {"A=10", "Area=10", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string channel = own;
        channel.replace(channel.find(c.from), c.from.size(), c.to);
        RoutingFixture f = Basin();
        const std::string descriptions = "TG 3 (A=30, v=1)\nOL 1 " + channel + "\nOL 2" + kChannel +
                                         "\nOL 17" + kChannel + "\n\n";
        EXPECT_EQ(f.Build(RoutingHead(), descriptions), c.code) << f.Console();
        if (c.message) {
            EXPECT_TRUE(f.Shows(c.message)) << f.Console();
        }
    }
}

// A target begins its description: a TG after another entry of its line is
// refused naming the line.
TEST(RoutingConfiguration, ATargetAfterAnotherEntryOfItsLineIsRefused) {
    RoutingFixture f = Basin();
    const std::string descriptions =
        "TG 3 (A=30, v=1)\nOL 1" + kChannel + " TG 2 (A=5, v=1)\n\n";
    EXPECT_EQ(f.Build(RoutingHead(), descriptions), 17);
    EXPECT_TRUE(f.Shows("holds TG after another entry; a target subbasin (TG) begins its "
                        "description on a line of its own"))
        << f.Console();
}

// A description line without any keyword ends the descriptions: free text
// after it is not read, and the subbasins no description routes are reported.
TEST(RoutingConfiguration, ABlankLineEndsTheDescriptionsAndUnroutedSubbasinsAreReported) {
    RoutingFixture f = Basin();
    const std::string descriptions =
        "TG 2 (A=30, v=1)\nOL 1" + kChannel + "\n\n-- below the lake --\n\n";
    ASSERT_EQ(f.Build(RoutingHead(), descriptions), 0) << f.Console();
    EXPECT_EQ(f.part->descriptionCount, 1);
    const std::string console = f.Console();
    EXPECT_TRUE(f.Shows("WARNING: subbasin 3 is routed by no routing description")) << console;
    EXPECT_TRUE(f.Shows("WARNING: subbasin 17 is routed by no routing description"));
    EXPECT_EQ(console.find("WARNING: subbasin 1 "), std::string::npos);
    EXPECT_EQ(console.find("WARNING: subbasin 2 "), std::string::npos);
}

// A description after the line that ended them would not be read: it is
// refused, as is a keyword not in capitals, which ends them itself.  Up to
// the next section only; free text and other sections' lines stay allowed.
TEST(RoutingConfiguration, ADescriptionAfterTheEndIsRefused) {
    const struct {
        const char* label;
        std::string descriptions;
        int code;
        std::string message;
    } cases[] = {
        {"after an empty line",
         "TG 2 (A=30, v=1)\nOL 1" + kChannel + "\n\nTG 17 (A=1, v=1)\nOL 3" + kChannel + "\n\n", 17,
         "[routing_model]: the routing description \"TG 17 (A=1, v=1)\" stands after the empty "
         "line, which ends the routing descriptions"},
        {"after free text",
         "TG 2 (A=30, v=1)\nOL 1" + kChannel + "\n-- below --\nOL 3" + kChannel + "\n", 17,
         "stands after the line without a keyword, which ends the routing descriptions"},
        {"a keyword in lower case", "TG 2 (A=30, v=1)\nol 1" + kChannel + "\n\n", 17,
         "[routing_model]: the line \"ol 1" + kChannel + "\" starts with \"ol\", which is no keyword"},
        {"words starting like keywords are free text",
         "TG 2 (A=30, v=1)\nOL 1" + kChannel + "\n\nAlzette and Total\n\n[next]\nOL 3\n", 0, ""},
        {"a section header ends them, whatever letters it holds",
         "TG 2 (A=30, v=1)\nOL 1" + kChannel + "\n[SP_TG_OL]\nOL 3\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f = Basin();
        EXPECT_EQ(f.Build(RoutingHead(), c.descriptions), c.code) << f.Console();
        EXPECT_TRUE(f.Shows(c.message)) << f.Console();
    }
}

struct FaultCase {
    const char* label;
    bool routingLast;
    void (*head)(RoutingHead&);
    std::string descriptions;
    int code;
    std::string message;
};

void NoChange(RoutingHead&) {}

// Codes 1..12, equal shares of 120 km².
RoutingFixture Twelve() {
    std::vector<int> codes;
    for (int c = 1; c <= 12; c++) codes.push_back(c);
    return RoutingFixture(codes, std::vector<double>(12, 1.0 / 12), 120);
}

TEST(RoutingConfiguration, FaultsEndTheSetUpWithTheirCodes) {
    const std::string ch = kChannel;
    const std::string ok = "TG 12 (A=10, v=1)\nOL 1" + ch + "\n\n";
    const std::string longLine = "TG 12 (A=10, v=1)\nOL 1" + ch + std::string(1200, ' ') + "\n\n";
    const FaultCase cases[] = {
        {"third head line incomplete", false, [](RoutingHead& h) { h.tableLine = "10 1000 20"; },
         ok, 17,
         "FATAL: values for min/max specific discharge and/or discharge and time interval "
         "splitting   \nnot found in control file"},
        {"min. specific discharge 0", false, [](RoutingHead& h) { h.tableLine = "0 1000 20 1"; },
         ok, 17, "min. specific discharge of the waterlevel-discharge tables must be above 0"},
        {"max. not above min.", false, [](RoutingHead& h) { h.tableLine = "10 10 20 1"; }, ok, 17,
         "must be above the min. specific discharge"},
        {"intervals not whole", false, [](RoutingHead& h) { h.tableLine = "10 1000 2.5 1"; }, ok,
         17, "must be a whole number from 1"},
        {"no interval", false, [](RoutingHead& h) { h.tableLine = "10 1000 0 1"; }, ok, 17,
         "must be a whole number from 1"},
        {"no sub-interval", false, [](RoutingHead& h) { h.tableLine = "10 1000 20 0"; }, ok, 17,
         "number of time sub-intervals must be from 1"},
        // 2^32 + 1: cut to 32 bits it would pass as one sub-interval
        {"sub-intervals beyond 32 bits", false,
         [](RoutingHead& h) { h.tableLine = "10 1000 20 4294967297"; }, ok, 17,
         "control.ctl, [routing_model]: the number of time sub-intervals must be "
         "from 1 to 100000"},
        // a line holds its values: the head's fourth value on the next line
        // and a descriptor's column on the next line are missing values
        {"third head line split over two lines", false,
         [](RoutingHead& h) { h.tableLine = "10 1000 20\n1"; }, ok, 17,
         "FATAL: values for min/max specific discharge and/or discharge and time interval "
         "splitting   \nnot found in control file"},
        {"descriptor split over two lines", false,
         [](RoutingHead& h) {
             h.descriptors = {{1, 1}};
             h.descriptorText = "1\n1\n";
         },
         ok, 17, "FATAL: error reading a column number for column indexing in routing model"},
        {"descriptor code unreadable", false,
         [](RoutingHead& h) {
             h.descriptors = {{1, 1}};
             h.descriptorText = "x 1\n";
         },
         ok, 17, "FATAL: error reading a subbasin index for column indexing in routing model"},
        {"descriptor column unreadable", false,
         [](RoutingHead& h) {
             h.descriptors = {{1, 1}};
             h.descriptorText = "1 x\n";
         },
         ok, 17, "FATAL: error reading a column number for column indexing in routing model"},
        {"descriptor of no subbasin", false,
         [](RoutingHead& h) {
             h.descriptors = {{13, 1}};
         },
         ok, 41, "FATAL: there is no subbasin with code 13 (column descriptor 1"},
        {"end of file in the first pass", true, NoChange, "TG 12 (A=10, v=1)\nOL 1" + ch + "\n", 38,
         "FATAL: error reading a routing description from control file! (eof reached)."},
        {"line too long", false, NoChange, longLine, 40,
         "FATAL: string is too long (max. 1200 chars):\n"},
        {"target no subbasin", false, NoChange, "TG 13 (A=10, v=1)\nOL 1" + ch + "\n\n", 41,
         "FATAL: there is no subbasin with code 13"},
        {"second value 0", false, NoChange, "TG 12 (A=10, v=0)\nOL 1" + ch + "\n\n", 17,
         "must be above 0 (it divides the routed discharge)"},
        {"tributary no subbasin", false, NoChange, "TG 12 (A=10, v=1)\nOL 14" + ch + "\n\n", 41,
         "FATAL: there cant be a tributary with code 14 for no subbasin (according to zones)\n"},
        {"tributary is the target", false, NoChange, "TG 12 (A=10, v=1)\nOL 12" + ch + "\n\n", 41,
         "FATAL: subbasin 12: code of tributary 1 (12) is equal to subbasin code!\nIt is not "
         "allowed to rout the outflow of a subbasin back into \nthe same subbasin. Use a "
         "reservoir instead.\n"},
        // The message names the tributary's own channel, not the channel count.
        {"tributary is the target after an inflow", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 1 = constant 1" + ch + "\nOL 12" + ch + "\n\n", 41,
         "FATAL: subbasin 12: code of tributary 1 (12) is equal to subbasin code!\n"},
        {"joined code no subbasin", false, NoChange,
         "TG 12 (A=10, v=1)\nSUMTRIB 1&99" + ch + "\n\n", 41,
         "FATAL: there cant be a tributary with code 99 for no subbasin (according to zones)"},
        {"ten subbasins joined", false, NoChange,
         "TG 12 (A=10, v=1)\nSUMTRIB 1&2&3&4&5&6&7&8&9&10&11" + ch + "\n\n", 41,
         "FATAL: subbasin 12: SUMTRIB 1 joins more than 9 subbasins to its first one"},
        {"missing channel value", false, NoChange, "TG 12 (A=10, v=1)\nOL 1 (a=1, b=2)\n\n", 17,
         "value 3 of the ten channel values of OL 1 not found"},
        {"inflow number above the count", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 2 = constant 1" + ch + "\n\n", 42,
         "FATAL: there is/are only 1 inflow(s) for the entire basin,\n but the codes ranges from "
         "1 to at least 2! in routing_model"},
        {"inflow number 0", false, NoChange, "TG 12 (A=10, v=1)\nZL 0 = constant 1" + ch + "\n\n",
         42,
         "FATAL: inflow number 0 in routing description 1: the inflows are numbered from 1 to 1"},
        {"inflow number twice", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 1 = constant 1" + ch + "\nZL 1 = constant 2" + ch + "\n\n", 42,
         "FATAL: inflow number 1 is given twice"},
        // two descriptions with one inflow number would share its column
        {"inflow number in two descriptions", false, NoChange,
         "TG 1 (A=10, v=1)\nZL 1 = constant 1" + ch + "\nTG 12 (A=10, v=1)\nZL 1 = constant 2" +
             ch + "\n\n",
         42,
         "FATAL: inflow number 1 is given in routing description 1 (TG 1) and again in routing "
         "description 2 (TG 12): each inflow number is used once"},
        {"unknown inflow modus", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 1 = pumped 1" + ch + "\n\n", 42,
         "FATAL: the modus \"pumped\" is not supported for inflow 1"},
        // a value is one word that must be a number to its end: strtod read
        // 0x10 as 16, 1,5 as 1 and 12abc as 12
        {"area 0x10", false, NoChange, "TG 12 (A=0x10, v=1)\nOL 1" + ch + "\n\n", 17,
         "routing description 1: the area of target subbasin 12 is \"0x10\", which is not a number"},
        {"decimal comma", false, NoChange, "TG 12 (A=1,5, v=1)\nOL 1" + ch + "\n\n", 17,
         "is \"1,5\", which is not a number"},
        {"tributary code 1x", false, NoChange, "TG 12 (A=10, v=1)\nOL 1x" + ch + "\n\n", 17,
         "OL code is \"1x\", which is not an integer"},
        {"constant inflow 2.5e", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 1 = constant 2.5e" + ch + "\n\n", 17,
         "constant of inflow 1 is \"2.5e\", which is not a number"},
        {"head line 2O", false, [](RoutingHead& h) { h.tableLine = "10 1000 2O 1"; }, ok, 17,
         "[routing_model]: number of intervals is \"2O\", which is "
         "not a number"},
        {"abstraction without its maximum", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ch + "\nAL 1 = intern 1 0.5\n\n", 44,
         "FATAL: abstraction 1: residual flow, share, maximum and their unit expected behind the "
         "modus"},
        {"target of two descriptions", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ch + "\nTG 12 (A=10, v=1)\nOL 2" + ch + "\n\n", 41,
         "FATAL: subbasin 12 is the target (TG) of routing descriptions 1 and 2"},
        {"tributary of two descriptions", false, NoChange,
         "TG 11 (A=10, v=1)\nOL 1" + ch + "\nTG 12 (A=10, v=1)\nOL 1" + ch + "\n\n", 41,
         "FATAL: subbasin 1 is a tributary of subbasin 11 and again of subbasin 12 (routing "
         "description 2)"},
        {"description before its tributary's", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 11" + ch + "\nTG 11 (A=10, v=1)\nOL 1" + ch + "\n\n", 41,
         "FATAL: routing description 1 (TG 12) takes the outflow of subbasin 11, whose own "
         "routing description 2 comes after it"},
        {"missing inflow table", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 1 = extern nofile.txt 1 5" + ch + "\n\n", 37,
         "FATAL: error opening nofile.txt: No such file or directory"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f = Twelve();
        f.routingLast = c.routingLast;
        RoutingHead head;
        c.head(head);
        EXPECT_EQ(f.Build(head, c.descriptions), c.code) << f.Console();
        EXPECT_TRUE(f.Shows(c.message)) << f.Console();
    }
}

// Numbers of the head and of the descriptions outside the range their meaning
// allows end the set-up with code 17 and name the value where it was read:
// a Strickler value, width, slope, area or specific discharge near 0 would
// give travel times or discharges that are no finite numbers.
TEST(RoutingConfiguration, NumbersOutsideTheirRangeEndTheSetUp) {
    const auto ch = [](double kstm, double bm, double slope, double A) {
        return Channel(2, 5, bm, 20, 1, kstm, 15, slope, 5000, A);
    };
    const std::string ok = ch(30, 4, 0.001, 10);
    const std::string in = "routing description 1: ";
    // 1e-320 is below the normal numbers: it is held (and shown) as 9.99989e-321
    const FaultCase cases[] = {
        {"min. specific discharge 1e-320", false,
         [](RoutingHead& h) { h.tableLine = "1e-320 1000 20 1"; }, "TG 12 (A=10, v=1)\nOL 1" + ok + "\n\n",
         17, "[routing_model]: min. specific discharge of the waterlevel-discharge tables is "
             "9.99989e-321, which is below 1e-06"},
        {"max. specific discharge 1e308", false,
         [](RoutingHead& h) { h.tableLine = "10 1e308 20 1"; }, "TG 12 (A=10, v=1)\nOL 1" + ok + "\n\n",
         17, "max. specific discharge of the waterlevel-discharge tables is 1e+308, which is "
             "above 1e+06"},
        {"Strickler value 1e-320", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ch(1e-320, 4, 0.001, 10) + "\n\n", 17,
         in + "Strickler value of the main channel of OL 1 is 9.99989e-321, which is below 0.1"},
        {"slope 1e-320", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ch(30, 4, 1e-320, 10) + "\n\n", 17,
         in + "slope of OL 1 is 9.99989e-321, which is below 1e-08"},
        {"width nan", false, NoChange, "TG 12 (A=10, v=1)\nOL 1" + ch(30, NAN, 0.001, 10) + "\n\n",
         17, in + "width of the main channel of OL 1 is nan, which is not a finite number"},
        // a channel of 2^31 m was cut into so many sub-channels that the
        // first routing step did not end
        {"channel length 2147483647", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + Channel(2, 5, 4, 20, 1, 30, 15, 0.001, 2147483647, 10) +
             "\n\n",
         17, in + "channel length of OL 1 is 2.14748e+09, which is above 1e+07"},
        {"channel area 1e308", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ch(30, 4, 0.001, 1e308) + "\n\n", 17,
         in + "catchment area of OL 1 is 1e+308, which is above 1e+09"},
        {"target area nan", false, NoChange, "TG 12 (A=nan, v=1)\nOL 1" + ok + "\n\n", 17,
         in + "the area of target subbasin 12 is nan, which is not a finite number"},
        {"target second value 1e-320", false, NoChange,
         "TG 12 (A=10, v=1e-320)\nOL 1" + ok + "\n\n", 17,
         in + "the second value of target subbasin 12 is 9.99989e-321, which is below 1e-06"},
        {"target second value 1e308", false, NoChange,
         "TG 12 (A=10, v=1e308)\nOL 1" + ok + "\n\n", 17,
         in + "the second value of target subbasin 12 is 1e+308, which is above 1e+06"},
        {"target code beyond 32 bits", false, NoChange,
         "TG 4294967308 (A=10, v=1)\nOL 1" + ok + "\n\n", 17,
         in + "TG code is 4294967308, which is above 2147483647"},
        {"abstraction residual flow nan", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ok + "\nAL 1 = extern out.txt nan 0.5 3 mm\n\n", 17,
         in + "the residual flow of abstraction 1 is nan, which is not a finite number"},
        {"abstraction share nan", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ok + "\nAL 1 = extern out.txt 1 nan 3 mm\n\n", 17,
         in + "the share of abstraction 1 is nan, which is not a finite number"},
        {"abstraction maximum -1", false, NoChange,
         "TG 12 (A=10, v=1)\nOL 1" + ok + "\nAL 1 = extern out.txt 1 0.5 -1 mm\n\n", 17,
         in + "the maximum of abstraction 1 is -1, which is below 0"},
        {"constant inflow inf", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 1 = constant inf" + ok + "\n\n", 17,
         in + "constant of inflow 1 is inf, which is not a finite number"},
        // an inflow of 1e308 m³/s made the outlet's discharge infinite
        {"constant inflow 1e308", false, NoChange,
         "TG 12 (A=10, v=1)\nZL 1 = constant 1e308" + ok + "\n\n", 17,
         in + "constant of inflow 1 is 1e+308, which is above 1e+07"},
        {"descriptor code beyond 32 bits", false,
         [](RoutingHead& h) {
             h.descriptors = {{1, 1}};
             h.descriptorText = "4294967297 1\n";
         },
         "TG 12 (A=10, v=1)\nOL 1" + ok + "\n\n", 17,
         "subbasin code of a column descriptor is 4294967297, which is above 2147483647"},
        // each descriptor takes a line of at least four characters: the rest
        // of a control file of a few hundred bytes cannot hold 2^31 - 1
        {"descriptor count 2147483647", false,
         [](RoutingHead& h) { h.countText = "2147483647"; }, "TG 12 (A=10, v=1)\nOL 1" + ok + "\n\n",
         17, "number column descriptors for[routing_model] is 2147483647, which is above "},
        {"efficiency offset -1", false, [](RoutingHead& h) { h.efficiencyOffset = -1; },
         "TG 12 (A=10, v=1)\nOL 1" + ok + "\n\n", 17,
         "[routing_model]: Zeitoffset fuer Beginn der R-square-Berechnung fuer [routing_model] is "
         "-1, which is below 0"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f = Twelve();
        f.routingLast = c.routingLast;
        RoutingHead head;
        c.head(head);
        EXPECT_EQ(f.Build(head, c.descriptions), c.code) << f.Console();
        EXPECT_TRUE(f.Shows("FATAL: error in control file ")) << f.Console();
        EXPECT_TRUE(f.Shows(c.message)) << f.Console();
    }
}

// Channel values inside their ranges can still make a channel too slow for
// any buffer: a travel time that leaves the finite numbers, or a sub-channel
// count beyond the buffer, is refused instead of cast to an int or counted
// up for ever.
TEST(RoutingConfiguration, AChannelTooSlowForAnyBufferIsRefused) {
    const std::string cases[] = {
        // smallest slope and Strickler value on the longest channel
        Channel(2, 5, 4, 20, 1, 0.1, 0.1, 1e-8, 1e7, 10),
        // the widest channel of the smallest area: a film of water at the smallest discharge
        Channel(2, 5, 1e6, 1e6, 1, 0.1, 0.1, 1e-8, 5000, 1e-6),
    };
    for (const std::string& channel : cases) {
        SCOPED_TRACE(channel);
        RoutingFixture f = Twelve();
        EXPECT_EQ(f.Build(RoutingHead(), "TG 12 (A=10, v=1)\nOL 1" + channel + "\n\n"), 17)
            << f.Console();
        EXPECT_TRUE(f.Shows("FATAL: the channel of subbasin 1 to the outlet of subbasin 12 is too "
                            "slow at the smallest discharge"))
            << f.Console();
    }
}

// External inflows: the table is searched from the start row for the model
// start date; the inflow takes column b and its tracers the columns after.
TEST(RoutingConfiguration, ExternalInflowStartsOnTheModelStartDate) {
    RoutingFixture f = Basin();
    f.Write("inflow.txt",
            "inflow table\nYY MM DD HH a q\n"
            "19 12 31 0 1 -1\n"
            "20 1 1 0 2 -9999\n"  // two-digit year: 1920, not the start date 2020
            "2020 1 1 0 3 7.5\n"
            "2020 1 2 0 4 8.5\n");
    const std::string ok = "TG 3 (A=30, v=1)\nOL 1" + kChannel + "\nOL 2" + kChannel + "\nOL 17" +
                           kChannel + "\nZL 1 = extern inflow.txt 1 6" + kChannel + "\n\n";
    ASSERT_EQ(f.Build(RoutingHead(), ok), 0) << f.Console();
    inflowentry& inflow = f.Element(1).inflows[1];
    EXPECT_EQ(inflow.modus, kInflowExtern);
    EXPECT_DOUBLE_EQ(inflow.values[0], 7.5);
    int32_t y, m, d, h;
    inflow.table->GetRowDate(y, m, d, h);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20200101);

    struct Case {
        const char* label;
        std::string entry;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"start row beyond the table", "ZL 1 = extern inflow.txt 9 6", 38,
         "FATAL: error searching in inflow.txt for row 9\nactual reached row: "},
        {"start date not found after the start row", "ZL 1 = extern inflow.txt 6 6", 38,
         "FATAL: starting date 1.1.2020, 0. h in inflow.txt not found (search started at row 6)"},
        {"column beyond the table", "ZL 1 = extern inflow.txt 1 7", 38,
         "FATAL: there is not the required number of columns in inflow.txt for reading ZL[1]"},
        {"column in the date fields", "ZL 1 = extern inflow.txt 1 4", 38,
         "FATAL: there is not the required number of columns in inflow.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture g = Basin();
        g.Write("inflow.txt", routtest::ReadFile(f.File("inflow.txt")));
        const std::string text = "TG 3 (A=30, v=1)\nOL 1" + kChannel + "\nOL 2" + kChannel +
                                 "\nOL 17" + kChannel + "\n" + c.entry + kChannel + "\n\n";
        EXPECT_EQ(g.Build(RoutingHead(), text), c.code) << g.Console();
        EXPECT_TRUE(g.Shows(c.message)) << g.Console();
    }
}

TEST(RoutingConfiguration, ObservedTableWindowAndColumns) {
    const std::string descriptions =
        "TG 3 (A=100, v=1)\nOL 1" + kChannel + "\nOL 2" + kChannel + "\nOL 17" + kChannel + "\n\n";
    {
        // no table: routing without comparison
        RoutingFixture f = Basin();
        ASSERT_EQ(f.Build(RoutingHead(), descriptions), 0);
        EXPECT_TRUE(
            f.Shows("INFO: error opening none.txt: No such file or directory") &&
            f.Shows("\nRouting will be done without comparison to observed discharge data!"))
            << f.Console();
        EXPECT_EQ(f.part->observedEndCount, kObservedEnded);
        EXPECT_TRUE(f.part->observedWindow.empty());
    }
    {
        // "none" names no table: none is looked for, and no error is said
        RoutingFixture f = Basin();
        RoutingHead head;
        head.observedFile = "none";
        ASSERT_EQ(f.Build(head, descriptions), 0);
        EXPECT_TRUE(f.Shows("INFO: no table of observed discharge (none)\nRouting will be done "
                            "without comparison to observed discharge data!"))
            << f.Console();
        EXPECT_FALSE(f.Shows("error opening")) << f.Console();
        EXPECT_EQ(f.part->observedEndCount, kObservedEnded);
    }
    {
        // 2 value columns; the descriptor column 3 is dropped; rows dated
        // with two digits match the start date 1.1.2020 0h only as 1920, so
        // the start is 1.1.1920 with a start date in that year
        RoutingFixture f = Basin();
        f.startYear = 1920;
        std::string rows = "observed\n19 12 31 0 -1 -1\n";
        for (int d = 1; d <= 13; d++)
            rows += "20 1 " + std::to_string(d) + " 0 " + std::to_string(d) + " " +
                    std::to_string(100 + d) + "\n";
        f.Write("observed.txt", rows);
        RoutingHead head;
        head.stepMinutes = 1440;   // one row of the table a step
        head.observedFile = "observed.txt";
        head.descriptors = {{1, 1}, {2, 3}, {3, 2}};
        ASSERT_EQ(f.Build(head, descriptions), 0) << f.Console();
        abflussmodellklasse& m = *f.part;
        EXPECT_EQ(m.observedColumn[1], 1);
        EXPECT_EQ(m.observedColumn[2], 0);
        EXPECT_EQ(m.observedColumn[3], 2);
        EXPECT_EQ(m.observedEndCount, 0);
        EXPECT_EQ(m.observedYear, 1920);
        ASSERT_EQ(m.observedWindow.size(), 21u);
        // lag L = index 10 + L holds day 1 + L; the lags before start as lag 0
        for (int k = 0; k < 21; k++) {
            const int day = k < 10 ? 1 : k - 9;
            EXPECT_EQ(m.observedWindow[k][1], day) << k;
            EXPECT_EQ(m.observedWindow[k][2], 100 + day) << k;
        }
    }
    {
        // three rows from the start: entries past the end repeat the last
        // row and count up observedEndCount
        RoutingFixture f = Basin();
        f.Write("observed.txt", "2020 1 1 0 5\n2020 1 2 0 6\n2020 1 3 0 7\n");
        RoutingHead head;
        head.stepMinutes = 1440;
        head.observedFile = "observed.txt";
        ASSERT_EQ(f.Build(head, descriptions), 0) << f.Console();
        EXPECT_EQ(f.part->observedEndCount, 8);
        EXPECT_EQ(f.part->observedWindow[12][1], 7);
        EXPECT_EQ(f.part->observedWindow[20][1], 7);
    }
    {
        // the window moves one row a step: a missing row (2 January) would
        // compare every later day with the observation of the day after
        RoutingFixture f = Basin();
        f.Write("observed.txt", "2020 1 1 0 5\n2020 1 3 0 7\n2020 1 4 0 8\n");
        RoutingHead head;
        head.stepMinutes = 1440;
        head.observedFile = "observed.txt";
        EXPECT_EQ(f.Build(head, descriptions), kCodeObservedTable);
        EXPECT_TRUE(f.Shows("FATAL: error reading dated table observed.txt, line 2: the row is "
                            "dated 3.1.2020 0 h, but 2.1.2020 0 h is expected (one time step of "
                            "24 h after the row before, the model's time step)"))
            << f.Console();
    }
    {
        // only the rows of the period (1 to 3 January) must lie a step apart:
        // a missing, a doubled and a swapped day before the start and after
        // the end are read over, and the window holds the period's rows
        RoutingFixture f = Basin();
        f.periodEnd = {2020, 1, 3, 0};
        f.Write("observed.txt",
                "2019 12 27 0 1\n2019 12 29 0 2\n2019 12 29 0 2\n2019 12 31 0 4\n"
                "2019 12 30 0 3\n2020 1 1 0 5\n2020 1 2 0 6\n2020 1 3 0 7\n2020 1 3 0 7\n"
                "2020 1 6 0 10\n2020 1 5 0 9\n");
        RoutingHead head;
        head.stepMinutes = 1440;
        head.observedFile = "observed.txt";
        ASSERT_EQ(f.Build(head, descriptions), 0) << f.Console();
        EXPECT_EQ(f.part->observedWindow[10][1], 5);
        EXPECT_EQ(f.part->observedWindow[11][1], 6);
        EXPECT_EQ(f.part->observedWindow[12][1], 7);
    }
    {
        RoutingFixture f = Basin();
        f.Write("observed.txt", "header only\n");
        RoutingHead head;
        head.observedFile = "observed.txt";
        EXPECT_EQ(f.Build(head, descriptions), kCodeObservedTable);
        EXPECT_TRUE(
            f.Shows("FATAL: error analysing or reading observed.txt at row 0 or "
                    "before \n(e.g. due to wrong formatting or wrong number of "
                    "columns or start date not found)"))
            << f.Console();
    }
}

// The head's table line and each column descriptor are read from their
// lines' first words: a note after them, one beginning with a number too,
// empty lines, tabs and Windows line ends leave the values as written plain.
TEST(RoutingConfiguration, HeadAndDescriptorLinesEndInComments) {
    const std::string descriptions = "TG 3 (A=100, v=1)\nOL 1" + kChannel + "\nOL 2" + kChannel +
                                     "\nOL 17" + kChannel + "\n\n";
    struct Case {
        const char* label;
        const char* tableLine;
        const char* descriptorText;
    } cases[] = {
        {"plain", "10 1000 20 3", "1 1\n2 3\n3 2\n"},
        {"notes", "10 1000 20 3  5 more sub-intervals in floods",
         "1 1   gauge at the mill\n2 3  3 km upstream\n3 2 10 -- rated 2019\n"},
        {"empty lines, tabs, CR LF", "\t10\t1000 20 3\r",
         "\n1\t1\r\n\n  2 3\r\n \t\n3 2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f = Basin();
        RoutingHead head;
        head.tableLine = c.tableLine;
        head.descriptors = {{1, 1}, {2, 3}, {3, 2}};
        head.descriptorText = c.descriptorText;
        ASSERT_EQ(f.Build(head, descriptions), 0) << f.Console();
        const abflussmodellklasse& m = *f.part;
        EXPECT_EQ(m.minSpecDischarge, 10);
        EXPECT_EQ(m.maxSpecDischarge, 1000);
        EXPECT_EQ(m.wqIntervals, 20);
        EXPECT_EQ(m.timeSubIntervals, 3);
        EXPECT_EQ(m.observedColumn[1], 1);
        EXPECT_EQ(m.observedColumn[2], 3);
        EXPECT_EQ(m.observedColumn[3], 2);
        EXPECT_EQ(m.efficiencyOffset, 0);
    }
}

TEST(RoutingConfiguration, RunoffMustComeWithTheRoutingTimeStep) {
    RoutingFixture f = Basin();
    ASSERT_EQ(f.Build(RoutingHead(), "TG 3 (A=100, v=1)\nOL 1" + kChannel + "\nOL 2" + kChannel +
                                         "\nOL 17" + kChannel + "\n\n"),
              0);
    EXPECT_EQ(routtest::CodeOf([&] { f.part->CheckRunoffTimeStep(60, "[unsatzon_model]"); }), 0);
    EXPECT_EQ(routtest::CodeOf([&] { f.part->CheckRunoffTimeStep(1440, "[unsatzon_model]"); }), 17);
    EXPECT_TRUE(
        f.Shows("FATAL: the time step of [routing_model] (60 minutes) differs from "
                "the time step of [unsatzon_model] (1440 minutes) whose runoff it "
                "routes"))
        << f.Console();
}

}  // namespace
