// The library's diagnostic lines: standard output by default, the calling
// thread's handler once one is set.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <velkor/DiagnosticSink.h>

using Velkor::DiagnosticHandler;
using Velkor::ScopedDiagnosticHandler;
using Velkor::SetDiagnosticHandler;
using Velkor::WriteDiagnostic;

namespace {

// The handler holds a reference to the vector, so the vector must outlive it; the tests declare
// their vectors before installing a handler. Nothing is locked, so one vector must not be filled
// from two threads at once.
DiagnosticHandler Collect(std::vector<std::string>& lines) {
    return [&lines](const std::string& line) { lines.push_back(line); };
}

TEST(DiagnosticSink, WithoutAHandlerALineGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    WriteDiagnostic("Error: in cubic roots determination");
    // The line is passed without a line end; WriteDiagnostic adds it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: in cubic roots determination\n");
}

TEST(DiagnosticSink, AHandlerTakesTheLinesUntilItIsCleared) {
    std::vector<std::string> first, second;
    testing::internal::CaptureStdout();
    // Setting a handler returns the one it replaces. This expects an empty one, so it relies on
    // earlier tests on this thread having cleared or restored theirs.
    EXPECT_FALSE(SetDiagnosticHandler(Collect(first)));
    WriteDiagnostic("one");
    const DiagnosticHandler replaced = SetDiagnosticHandler(Collect(second));
    WriteDiagnostic("two");
    // The returned handler stays callable after its replacement and still writes to the first
    // vector.
    replaced("given back");
    // Clearing hands back the second handler and leaves the thread without one for the tests that
    // follow.
    EXPECT_TRUE(SetDiagnosticHandler(nullptr));
    WriteDiagnostic("three");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "three\n");
    EXPECT_EQ(first, (std::vector<std::string>{"one", "given back"}));
    EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(DiagnosticSink, AScopedHandlerPutsBackTheOneBeforeAlsoOnAnException) {
    std::vector<std::string> outer, inner;
    testing::internal::CaptureStdout();
    {
        const ScopedDiagnosticHandler outerScope(Collect(outer));
        try {
            // The inner scope lives inside the try block, so unwinding destroys it before the
            // catch clause is entered, and the next line must reach the outer handler again.
            const ScopedDiagnosticHandler innerScope(Collect(inner));
            WriteDiagnostic("inner");
            throw std::runtime_error("leaves the scope");
        } catch (const std::runtime_error&) {}
        WriteDiagnostic("outer");
    }
    WriteDiagnostic("standard output");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "standard output\n");
    EXPECT_EQ(inner, (std::vector<std::string>{"inner"}));
    EXPECT_EQ(outer, (std::vector<std::string>{"outer"}));
}

TEST(DiagnosticSink, EachThreadKeepsItsOwnHandler) {
    // A handler set on one thread neither receives another thread's lines
    // nor hides them: threads without a handler still write to standard
    // output.
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 200;
    std::vector<std::string> mainLines;
    const ScopedDiagnosticHandler mainScope(Collect(mainLines));
    // Sized before the threads start and not resized afterwards, so each thread can write to its
    // own element without a lock.
    std::vector<std::vector<std::string>> received(threadCount);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop changes it while the threads run; received is
        // shared by reference and lives until after the joins.
        threads.emplace_back([t, &received] {
            const std::string line = "thread " + std::to_string(t);
            if (t == 0) {
                // The main thread has a handler at this point, so a process-wide one would swallow
                // this line. A single thread writes here, which keeps the captured text
                // predictable.
                WriteDiagnostic(line);  // no handler on this thread
                return;
            }
            const ScopedDiagnosticHandler scope(Collect(received[static_cast<std::size_t>(t)]));
            for (int i = 0; i < linesPerThread; ++i) WriteDiagnostic(line);
        });
    }
    // The joins must come before the capture is read and the vectors are compared; otherwise
    // threads could still be writing.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "thread 0\n");
    EXPECT_TRUE(mainLines.empty());
    EXPECT_TRUE(received[0].empty());
    for (int t = 1; t < threadCount; ++t) {
        EXPECT_EQ(received[static_cast<std::size_t>(t)],
                  std::vector<std::string>(linesPerThread, "thread " + std::to_string(t)));
    }
}

}  // namespace
