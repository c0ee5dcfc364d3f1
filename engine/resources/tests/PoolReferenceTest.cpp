#include "engine/resources/PoolHelpers.h"

#include <gtest/gtest.h>

TEST(PoolReference, Placeholder) { SUCCEED(); }
