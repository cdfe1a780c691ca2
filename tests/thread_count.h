// The threads of this process, for the tests that check a thread is gone once it was stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

// Threads of this process now.
inline size_t thread_count() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.is_directory();
    return count;
}

// The count once it is expected, or after two seconds: a joined thread's entry leaves the list a
// moment after the join returns, when the kernel has reaped it.
inline size_t thread_count_settled(size_t expected) {
    size_t count = thread_count();
    for (int i = 0; i < 200 && count != expected; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = thread_count();
    }
    return count;
}
