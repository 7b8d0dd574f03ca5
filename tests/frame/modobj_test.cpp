#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "frame/diagstrm.h"
#include "frame/modobj.h"

namespace {

// A model object whose messages go to a string stream.
class ModelObjectFixture : public ::testing::Test {
protected:
    ModelObjectFixture()
        : stream(::testing::TempDir() + "modobj_diag.xml", 5),
          object(&stream, "run.ctl_0.$$$", 0, true, false, "in/", "out/", nullptr, nullptr,
                 nullptr, 2, nullptr) {
        stream.SetConsole(&console);
        object.SetName("snow_model");
    }
    ~ModelObjectFixture() override {
        if (object.name) object.DeleteModule();
    }

    std::ostringstream console;
    cDiagStream stream;
    modelobject object;
};

}  // namespace

TEST_F(ModelObjectFixture, ConstructorSetsUpBuffersAndTables) {
    EXPECT_EQ(object.initialised, 0);
    EXPECT_EQ(object.diag, &stream);
    EXPECT_STREQ(object.controlFilePath, "run.ctl_0.$$$");
    EXPECT_EQ(object.restOfLine, object.lineBufferA);
    EXPECT_EQ(object.sectionName, object.lineBufferB);
    const int32_t expected[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(object.monthLength[m], expected[m]) << m;
    EXPECT_EQ(object.dateKeyMult[0], 93000);
    EXPECT_EQ(object.dateKeyMult[3], 1);
    EXPECT_TRUE(object.WriteAsciiGrids);
    EXPECT_FALSE(object.WriteDoubleGrids);
    EXPECT_STREQ(object.InitialStateDirectory, "in/");
    EXPECT_STREQ(object.DefaultOutputDirectory, "out/");
    EXPECT_EQ(object.spinUpSwitch, 2);
    EXPECT_EQ(object.processNumber, 0);
    EXPECT_EQ(object.processCount, 1);
    EXPECT_EQ(object.reportInterval, 0);
    EXPECT_EQ(object.controlFile, nullptr);
    EXPECT_EQ(object.memoryGrids, nullptr);
}

TEST_F(ModelObjectFixture, TooLongNamesAndPathsAreRejected) {
    EXPECT_THROW(object.SetName(std::string(101, 'n').c_str()), int);
    EXPECT_STREQ(object.name, "snow_model");
    object.SetName(std::string(100, 'n').c_str());
    EXPECT_EQ(std::strlen(object.name), 100u);

    const std::string longPath(1200, 'p');
    try {
        modelobject other(&stream, longPath.c_str(), 0, false, false, nullptr, nullptr, nullptr,
                          nullptr, nullptr, 0, nullptr);
        FAIL() << "no failure";
    } catch (int code) {
        EXPECT_EQ(code, 17);
    }
    EXPECT_NE(console.str().find("FATAL: control file path longer than 1199 characters"),
              std::string::npos);
}

TEST_F(ModelObjectFixture, DeleteModuleFreesBuffers) {
    object.DeleteModule();
    EXPECT_EQ(object.name, nullptr);
    EXPECT_EQ(object.controlFilePath, nullptr);
    EXPECT_EQ(object.lineBufferA, nullptr);
    EXPECT_EQ(object.restOfLine, nullptr);
    EXPECT_EQ(console.str(), "DEBUG: deleting module snow_model\n");
}
