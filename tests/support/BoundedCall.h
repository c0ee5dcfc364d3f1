#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace brindle::test
{
/** Calls f on a thread of its own and gives its result, waiting at most the time given, for
    tests of a call that must end (a search that could backtrack without end): a regression
    fails the test instead of hanging the suite. A call still running then ends the process,
    as what it uses could not be torn down under it. */
template <class Fn>
auto callWithin (std::chrono::seconds limit, Fn&& f) -> decltype (f())
{
    std::promise<decltype (f())> result;
    auto answer = result.get_future();
    std::thread worker ([&] { result.set_value (f()); });

    if (answer.wait_for (limit) != std::future_status::ready)
    {
        ADD_FAILURE() << "the call did not end within " << limit.count() << " s";
        std::abort();
    }

    worker.join();
    return answer.get();
}
} // namespace brindle::test
