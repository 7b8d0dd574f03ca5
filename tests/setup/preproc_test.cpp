// The control-file preprocessor: symbols, comments, "//" joining and the
// rejection of what does not fit.
#include <string>

#include "setupfix.h"

using setuptest::SetupHarness;

namespace {

// One row of the table in TransformsLines. When code is not 0 the run is refused and copy stays
// "", because no text is compared for such a row.
struct PreprocCase {
    const char* title;
    std::string control;   // the control file
    std::string copy;      // the expected copy (when code is 0)
    int code;              // expected thrown code
};

// Runs the preprocessor alone on the control text; returns the thrown code.
int Preprocess(SetupHarness& h, const std::string& control, std::string& copy) {
    // The control file goes to disk before the set-up object is constructed and reads it. The
    // check on Construct is an EXPECT because gtest's ASSERT macros can only return from a void
    // function, and this one returns the code.
    setuptest::WriteText(h.Path("model.ctl"), control);
    EXPECT_EQ(h.Construct(), 0);
    char target[kPathBufferSize];
    // CompileSymbols reports a refusal by throwing an int. The catch turns it into the return
    // value, and the caller's copy then keeps what it held before the call.
    try {
        h.ini->CompileSymbols(h.Path("model.ctl").c_str(), target);
    } catch (int code) {
        return code;
    }
    EXPECT_EQ(std::string(target), h.Path("model.ctl_0.$$$"));
    // the copy is made in memory; its file is written on request
    EXPECT_FALSE(setuptest::FileExists(target));
    // The order matters: CompileSymbols makes the text in memory, this call writes it, and only
    // then is there a file for ReadFile to read.
    h.ini->WritePreprocessedCopy();
    copy = setuptest::ReadFile(target);
    return 0;
}

}  // namespace

TEST(Preprocessor, TransformsLines) {
    // 299 characters is the longest value accepted. The table uses this string as it is for the
    // accepted case and with one more character, 300 in all, for the refused one.
    const std::string longValue(299, 'v');
    // Definitions are gathered before lines are substituted, so a use may precede its definition,
    // but a value may only use symbols defined above it. Joining comes last: with $dir = /data,
    // "$dir//dem.asc" becomes "/data//dem.asc" and then "/datadem.asc". The length cases sit just
    // past their limits: "$set" plus 96 letters is a first word of 100, and "$" plus 299 letters a
    // name of 300. In the last case the written lines are short, but five times 250 characters
    // give 1250, above the 1200 allowed after substitution.
    const PreprocCase cases[] = {
        {"symbol joined by //", "$set $dir = /data/\n$dir//dem.asc\n", "/data/dem.asc\n", 0},
        {"// is removed after the substitution", "$set $dir = /data\n$dir//dem.asc\n",
         "/datadem.asc\n", 0},
        {"comment after a blank", "x = 5 # note\n", "x = 5\n", 0},
        {"comment right after a value keeps the value whole", "x = -0.0065# K/m\n",
         "x = -0.0065\n", 0},
        {"comment right after a file name", "dem.asc# elevation\n", "dem.asc\n", 0},
        {"comment right after a symbol's value", "$set $a = 5# note\n$a\n", "5\n", 0},
        {"comment line vanishes, empty line stays", "a\n# all comment\n\nb\n", "a\n\nb\n", 0},
        {"a symbol defined twice", "$set $a = one\n$set $a = two\n$a\n", "", 17},
        {"a value followed by a comment", "$set $a = one # the first\n$a\n", "one\n", 0},
        {"a value followed by a word", "$set $out = run 1/\n$out\n", "", 17},
        {"use before the definition line", "$a\n$set $a = x\n", "x\n", 0},
        {"value built from an earlier symbol", "$set $d = /in/\n$set $f = $d//z.asc\n$f\n",
         "/in/z.asc\n", 0},
        {"indented definition defines", "  $set $a = 1\n\t$set $b = 2\n$a $b\n", "1 2\n", 0},
        {"indented comment line vanishes", "a\n   # below the lake\n\t# tab\nb\n", "a\nb\n", 0},
        {"line of blanks is an empty line", "a\n  \t \nb\n", "a\n\nb\n", 0},
        {"Windows line ends", "$set $a = 1\r\nx $a\r\n\r\n  # c\r\ny\r\n", "x 1\n\ny\n", 0},
        {"$set in a comment defines nothing",
         "$set $out = run1/\nD = $out # the folder named by $set above\n  # $set $out = run2/\n",
         "D = run1/\n", 0},
        {"$set in a comment line that starts the file", "# $set $a = 2\n$set $a = 1\n$a\n",
         "1\n", 0},
        {"symbols beginning with set are replaced",
         "$set $setout = o/\n$set $settings = s\n$setout//x $settings\n", "o/x s\n", 0},
        {"$set further on in a line is an undefined symbol", "x $set $a = 1\n", "", 17},
        {"symbol cut at ;", "$set $v = 7\nx=$v;\n", "x=7;\n", 0},
        {"every // is removed", "http://host//path\n", "http:hostpath\n", 0},
        {"value of 299 characters", "$set $a = " + longValue + "\n$a\n", longValue + "\n", 0},
        {"undefined symbol", "x = $nope\n", "", 17},
        {"dollar inside a file name", "$set $a = 1\nfile$name.asc\n", "", 17},
        {"definition without blanks leaves the symbol empty", "$set $a=1\n$a\n", "", 17},
        {"value using a later symbol", "$set $a = $b\n$set $b = 1\n", "", 17},
        {"symbol containing itself", "$set $a = x$a\n$a\n", "", 17},
        {"two symbols containing each other", "$a\n$set $a = $b\n", "", 17},
        {"value longer than 299 characters", "$set $a = " + longValue + "w\n", "", 17},
        {"name longer than 299 characters", "$set $" + std::string(299, 'n') + " = 1\n", "", 17},
        {"first word longer than 99 characters",
         "$set" + std::string(96, 'x') + " $a = 1\n", "", 17},
        {"line longer than 1199 characters", std::string(1200, 'a') + "\n", "", 17},
        {"line after substitution longer than 1200 characters",
         "$set $a = " + std::string(250, 'a') + "\n$a$a$a$a$a\n", "", 17},
    };
    for (const PreprocCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new harness for each row keeps files, symbols and console text of one case out of the
        // next.
        SetupHarness h;
        std::string copy;
        const int code = Preprocess(h, c.control, copy);
        EXPECT_EQ(code, c.code);
        // After a refusal copy was never filled, so comparing it would say nothing.
        if (c.code == 0) {
            EXPECT_EQ(copy, c.copy);
        }
    }
}

TEST(Preprocessor, LineOf1199CharactersIsAccepted) {
    SetupHarness h;
    // Together with the 1200-character line refused in the table above, this fixes the limit from
    // both sides.
    const std::string line(1199, 'a');
    std::string copy;
    // The second line has no line feed, so the file ends in the middle of a line. It must still be
    // taken whole, and the copy gets a line feed after it.
    ASSERT_EQ(Preprocess(h, line + "\n" + line, copy), 0);
    EXPECT_EQ(copy, line + "\n" + line + "\n");
}

TEST(Preprocessor, UndefinedSymbolNamesItsLine) {
    SetupHarness h;
    std::string copy;
    // The symbol stands on the third line, after two plain ones, so the number in the message
    // shows that lines are counted from 1.
    ASSERT_EQ(Preprocess(h, "a\nb\nc $x d\n", copy), 17);
    EXPECT_NE(h.Console().find("undefined symbol at line 3:\n c $x d"), std::string::npos)
        << h.Console();
    EXPECT_NE(h.Console().find("possible error in control file!"), std::string::npos);
}

// A symbol defined twice, or a value of two words, is refused naming the
// lines: every use would take the first value, or the first word.
TEST(Preprocessor, RefusalsNameTheirLines) {
    // In the second case the value "run 1/" splits at the blank: "run" would be the value, and the
    // message quotes the rest, "1/". The leading line "a" makes the expected line number 2 instead
    // of 1.
    struct {
        const char* control;
        const char* message;
    } const cases[] = {
        {"$set $outdir = output/\nx\n$set $outdir = run2/\n",
         "at line 3: the symbol $outdir is defined twice, at line 1 and at line 3"},
        {"a\n$set $out = run 1/\n", "at line 2: the value of symbol $out is followed by \"1/\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        SetupHarness h;
        std::string copy;
        ASSERT_EQ(Preprocess(h, c.control, copy), 17);
        // The message starts with the full path of the control file, which differs from harness to
        // harness, so it is put together here and not in the table.
        EXPECT_NE(h.Console().find(std::string("error in control file ") + h.Path("model.ctl") +
                                   " " + c.message),
                  std::string::npos)
            << h.Console();
    }
}

TEST(Preprocessor, WarnsOfEqualTextValuesOnly) {
    struct {
        const char* value;
        bool warned;
    } const cases[] = {{"lake.asc", true}, {"1.5", false}, {"inf", false}, {"Nan_dir", false}};
    // Equal numbers are ordinary in a control file and give no warning. "inf" counts as a number
    // too, and "Nan_dir" shows that a value which merely begins like one is also passed over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetupHarness h;
        std::string copy;
        const std::string v = c.value;
        // The warning does not stop the run: the code is 0 in the warned case as well.
        ASSERT_EQ(Preprocess(h, "$set $a = " + v + "\n$set $b = " + v + "\n", copy), 0);
        const std::string warning = "content of symbol $a is the same as symbol $b";
        EXPECT_EQ(h.Console().find(warning) != std::string::npos, c.warned) << h.Console();
    }
}

// A NUL byte ends the run at its line; a device of NUL bytes (/dev/zero)
// ends it at the first line instead of giving empty lines forever.
TEST(Preprocessor, NulByteNamesFileAndLine) {
    SetupHarness h;
    std::string copy;
    // The NUL is added as a one-character std::string, since a literal holding it would end there
    // when converted and the rest of the text would be lost.
    ASSERT_EQ(Preprocess(h, "a\nb" + std::string(1, '\0') + "c\nd\n", copy), 17);
    EXPECT_NE(h.Console().find("error in control file " + h.Path("model.ctl") +
                               " at line 2: the line holds a NUL byte"),
              std::string::npos)
        << h.Console();

    char target[kPathBufferSize];
    // Preprocess always reads model.ctl, so the device is given to CompileSymbols directly. The
    // starting value 0 stands for no throw and fails the check for 17 below.
    int code = 0;
    try {
        h.ini->CompileSymbols("/dev/zero", target);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 17);
    // The path in the message tells this refusal from the earlier one, which is in the same
    // console text.
    EXPECT_NE(h.Console().find("error in control file /dev/zero at line 1: the line holds a NUL byte"),
              std::string::npos)
        << h.Console();
}

TEST(Preprocessor, MissingControlFile) {
    SetupHarness h;
    // No file is written here. Construct accepts the missing name, and the failure only comes when
    // CompileSymbols opens the file, with code 28 instead of the 17 used for bad content.
    ASSERT_EQ(h.Construct("absent.ctl"), 0);
    char target[kPathBufferSize];
    int code = 0;
    try {
        h.ini->CompileSymbols(h.Path("absent.ctl").c_str(), target);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 28);
    EXPECT_NE(h.Console().find("error opening " + h.Path("absent.ctl") +
                               ": No such file or directory\n"),
              std::string::npos)
        << h.Console();
}

TEST(Preprocessor, StepZeroReplacesTheControlFilePath) {
    SetupHarness h;
    setuptest::ControlFile control;
    // A comment and a definition go before the ordinary control text and a use of $n after it, so
    // the checks at the end cover removal at the top and substitution at the bottom of the file.
    setuptest::WriteText(h.Path("model.ctl"),
                         "# basin\n$set $n = 48\n" + control.Text() + "[coordinates_note]\n$n\n");
    ASSERT_EQ(h.Construct(), 0);
    ASSERT_EQ(h.RunStepsUntil(1), 0);
    // From here on the path names the preprocessed copy, so whatever reads the control file
    // through it gets lines with their symbols already replaced.
    EXPECT_STREQ(h.ini->controlFilePath, h.Path("model.ctl_0.$$$").c_str());
    EXPECT_STREQ(h.ini->controlFileCopy, h.Path("model.ctl_0.$$$").c_str());
    EXPECT_NE(h.Console().find("compiling symbols in control file " + h.Path("model.ctl")),
              std::string::npos);
    // step 0 writes nothing: the run writes the copy once it holds its folder
    EXPECT_FALSE(setuptest::FileExists(h.Path("model.ctl_0.$$$")));
    h.ini->WritePreprocessedCopy();
    const std::string copy = setuptest::ReadFile(h.Path("model.ctl_0.$$$"));
    // The comment line and the definition line must be gone from the copy, while $n in the last
    // section has become 48.
    EXPECT_EQ(copy.find("# basin"), std::string::npos);
    EXPECT_EQ(copy.find("$set"), std::string::npos);
    EXPECT_NE(copy.find("[coordinates_note]\n48\n"), std::string::npos);
}
