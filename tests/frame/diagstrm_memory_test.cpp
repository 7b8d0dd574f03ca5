// The diagnostics stream when the memory is gone: a run that ran out of
// memory before its output folder was locked ends with the stream still
// holding its file's lines.  Writing them at the end must need no memory
// beyond what the stream keeps, and nothing may leave its destructor (a
// throw there ends the process by SIGABRT instead of with the run's code).
//
// The allocations of this test program go through the operator new below:
// while failLargeAllocations is set, every request of kLargeRequest bytes
// or more fails as under an address-space limit.  Only the death tests'
// children set it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"

namespace {

volatile bool failLargeAllocations = false;
constexpr std::size_t kLargeRequest = 1024;

}  // namespace

void* operator new(std::size_t size) {
    if (failLargeAllocations && size >= kLargeRequest) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The operator new above takes its memory from malloc, so free gives it
// back; the compiler, seeing only the names, would warn of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// 200 messages of 100 characters: far more than one large request.
constexpr int kHeldMessages = 200;
std::string Message(int k) { return "line " + std::to_string(k) + " " + std::string(90, 'x'); }

// A stream that holds its file, ended after the large allocations fail:
// the process ends normally and the file holds every line, the FATAL last,
// and the closing element.
TEST(DiagStreamMemoryDeathTest, HeldLinesAreWrittenWithoutMemory) {
    frametest::TempDir dir;
    const std::string file = dir.File("d.xml");
    EXPECT_EXIT(
        {
            std::ostringstream console;
            auto* diag = new cDiagStream(file, kLevelDebug, /*holdFile=*/true);
            diag->SetConsole(&console);
            for (int k = 1; k <= kHeldMessages; ++k) *diag << "INFO: " << Message(k) << kEndEntry;
            failLargeAllocations = true;
            *diag << "FATAL: out of memory" << kEndEntry;
            delete diag;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = frametest::ReadFile(file);
    EXPECT_NE(text.find(Message(1)), std::string::npos);
    EXPECT_NE(text.find(Message(kHeldMessages) + "\"/>\n\t<line level=\"0\" description= \"out "
                                                 "of memory\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("</Diag>\n"), std::string::npos);
}

}  // namespace
