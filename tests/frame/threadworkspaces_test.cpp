// Each thread's workspace: made once by the thread itself, on cache lines of
// its own, and a failed allocation that stays inside the parallel region.
#include "frame/threadworkspaces.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kRegions = 3;

// A workspace that notes which thread made it.
struct Made {
    int maker = -1;
};

// Sets the team size for one test and puts the old one back.
class TeamSize {
public:
    explicit TeamSize(int threads) : before(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~TeamSize() { omp_set_num_threads(before); }

private:
    int before;
};

TEST(ThreadWorkspaces, EachThreadMakesItsOwnOnceOnLinesOfItsOwn) {
    TeamSize team(kThreads);
    ThreadWorkspaces<Made> spaces;
    ASSERT_TRUE(spaces.Prepare());
    std::atomic<int> makes{0};
    std::vector<std::vector<const Made*>> seen(kRegions, std::vector<const Made*>(kThreads));
    for (int region = 0; region < kRegions; ++region) {
        ASSERT_TRUE(spaces.Prepare());
#pragma omp parallel num_threads(kThreads)
        {
            const int thread = omp_get_thread_num();
            Made* own = spaces.Own([&] {
                ++makes;
                return Made{thread};
            });
            seen[region][thread] = own;
        }
    }
    EXPECT_FALSE(spaces.Failed());
    EXPECT_EQ(makes.load(), kThreads) << "a workspace was made more than once";
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(seen[0][t], nullptr);
        EXPECT_EQ(seen[0][t]->maker, t) << "made by another thread";
        for (int region = 1; region < kRegions; ++region) EXPECT_EQ(seen[region][t], seen[0][t]);
        // no other thread's workspace within the aligned block
        const auto address = reinterpret_cast<uintptr_t>(seen[0][t]);
        EXPECT_EQ(address % kThreadWorkspaceAlignment, 0u);
        for (int u = 0; u < kThreads; ++u) {
            if (u != t) {
                EXPECT_NE(reinterpret_cast<uintptr_t>(seen[0][u]) / kThreadWorkspaceAlignment,
                          address / kThreadWorkspaceAlignment);
            }
        }
    }
}

// The failure of one thread's allocation: the thread gets no workspace, the
// others get theirs, nothing is thrown out of the region (which would end the
// process), and the failure is there to report after it.  Each thread that
// fails, the first as well as a worker, and all of them.
TEST(ThreadWorkspaces, FailedAllocationStaysInTheRegion) {
    struct Case {
        const char* name;
        int failing;  // the thread whose allocation fails; -1: every thread's
    };
    const Case cases[] = {{"the calling thread", 0}, {"a worker", kThreads - 1}, {"every thread", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TeamSize team(kThreads);
        ThreadWorkspaces<std::vector<double>> spaces;
        ASSERT_TRUE(spaces.Prepare());
        std::vector<const std::vector<double>*> got(kThreads);
#pragma omp parallel num_threads(kThreads)
        {
            const int thread = omp_get_thread_num();
            got[thread] = spaces.Own([&] {
                if (c.failing < 0 || thread == c.failing) throw std::bad_alloc();
                return std::vector<double>(3, 1.0);
            });
        }
        EXPECT_TRUE(spaces.Failed());
        for (int t = 0; t < kThreads; ++t) {
            if (c.failing < 0 || t == c.failing) {
                EXPECT_EQ(got[t], nullptr) << "thread " << t;
            } else {
                ASSERT_NE(got[t], nullptr) << "thread " << t;
                EXPECT_EQ(*got[t], std::vector<double>(3, 1.0));
            }
        }
    }
}

}  // namespace
