/*
 * Joins option text and a macro, itself a string literal, at compile time.
 */
#include "tests/support/LeakCheckDefaults.h"

namespace brindle::test
{
const char* leakCheckDefaults() noexcept
{
    return "intercept_tls_get_addr=0:suppressions=" BRINDLE_WEBVIEW_LEAK_SUPPRESSIONS;
}
} // namespace brindle::test
