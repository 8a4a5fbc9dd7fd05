// The batch runner apply shares a game's songs out with: every item exactly
// once, whatever the number of threads, and a failure reported as one thread
// going through the items in order would report it.
#include "cli/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvel::testing {
namespace {

TEST(CliParallel, EveryItemRunsOnceOnAnyNumberOfThreads) {
    struct Case {
        std::size_t count;
        unsigned threads;  // 0: the machine's
    };
    const Case cases[] = {{0, 0}, {1, 4}, {5, 1}, {3, 8}, {100, 2}, {1000, 0}, {1000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) + " threads");
        const auto runs = std::make_unique<std::atomic<int>[]>(c.count + 1);
        cli::for_each_index(
            c.count, [&](std::size_t k) { ++runs[k]; }, c.threads);
        for (std::size_t k = 0; k < c.count; ++k) {
            EXPECT_EQ(runs[k].load(), 1) << "item " << k;
        }
    }
}

// With several failing items the lowest one's exception comes out, after
// every item in front of it has run; on one thread nothing behind it runs.
TEST(CliParallel, TheLowestFailingItemsExceptionIsRethrown) {
    for (const unsigned threads : {1U, 2U, 4U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        constexpr std::size_t COUNT = 400;
        const auto runs = std::make_unique<std::atomic<int>[]>(COUNT);
        try {
            cli::for_each_index(
                COUNT,
                [&](std::size_t k) {
                    ++runs[k];
                    if (k == 37 || k == 38 || k == 250) {
                        throw std::runtime_error("item " + std::to_string(k));
                    }
                },
                threads);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "item 37");
        }
        for (std::size_t k = 0; k <= 37; ++k) {
            EXPECT_EQ(runs[k].load(), 1) << "item " << k;
        }
        if (threads == 1) {
            for (std::size_t k = 38; k < COUNT; ++k) {
                EXPECT_EQ(runs[k].load(), 0) << "item " << k;
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
