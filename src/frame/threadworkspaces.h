#pragma once
// Work memory that each thread of a parallel loop keeps for itself (a soil
// column's arrays, a cell's saved demands), made once and reused by every
// later loop, so that the per-cell loops allocate nothing.
//
// Each thread makes its own workspace inside the parallel region, at the
// first loop it takes part in: what the workspace allocates comes from that
// thread's own pool of the allocator, away from the other threads' memory,
// and the workspace object itself fills whole cache lines of its own.
// Workspaces made one after another by one thread would lie side by side in
// memory; a thread writing at the end of its own would then take the cache
// line from the thread whose workspace begins on it, at every write.
//
// No exception leaves the region: when a workspace cannot be made the thread
// gets none (nullptr), must skip its cells, and the caller reports the failed
// allocation after the region:
//
//   if (!workspaces.Prepare()) OutOfMemory(...);      // before the region
//   #pragma omp parallel if (WorthThreads(cells, kCellWeight))  // the frame's threshold
//   {
//       Work* work = workspaces.Own([&] { return Work(...); });
//   #pragma omp for
//       for (...) { if (!work) continue; ... }
//   }
//   if (workspaces.Failed()) OutOfMemory(...);
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// Bytes that a workspace is aligned and padded to: two cache lines, since
// some processors fetch lines in pairs.
constexpr size_t kThreadWorkspaceAlignment = 128;

template <class T>
class ThreadWorkspaces {
public:
    // On the calling thread, before the region: room for a workspace per
    // thread of the coming team.  False when that room cannot be had.
    bool Prepare() noexcept {
        const size_t threads = static_cast<size_t>(std::max(1, omp_get_max_threads()));
        if (slots.size() >= threads) return true;
        try {
            slots.resize(threads);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Inside the region, on every thread: the thread's workspace, made by
    // make() (which returns a T) at the thread's first call; nullptr when it
    // could not be made (Failed() then says so).
    template <class Make>
    T* Own(Make&& make) noexcept {
        const size_t thread = static_cast<size_t>(omp_get_thread_num());
        if (thread >= slots.size()) return Fail();
        std::unique_ptr<Padded>& space = slots[thread].space;
        if (!space) {
            try {
                space.reset(new Padded{make()});
            } catch (const std::bad_alloc&) {
                return Fail();
            }
        }
        return &space->value;
    }

    // True when a thread could not make its workspace.
    bool Failed() const { return failed.load(std::memory_order_relaxed); }

private:
    struct alignas(kThreadWorkspaceAlignment) Padded {
        T value;
    };
    // The slots themselves: each thread writes its own once.
    struct alignas(kThreadWorkspaceAlignment) Slot {
        std::unique_ptr<Padded> space;
    };

    T* Fail() {
        failed.store(true, std::memory_order_relaxed);
        return nullptr;
    }

    std::vector<Slot> slots;
    std::atomic<bool> failed{false};
};
