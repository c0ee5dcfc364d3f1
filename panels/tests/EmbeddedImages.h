#pragma once

#include "engine/resources/PoolCollection.h"
#include "engine/resources/tests/PoolTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace norvo::test
{
/** Whether two colours differ by at most a rounding step in each channel: a snapshot of a
    see-through component comes back premultiplied and unpremultiplied. */
inline bool closeTo (juce::Colour a, juce::Colour b)
{
    const auto near = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= 3; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue())
           && near (a.getAlpha(), b.getAlpha());
}

/** Gives the project the images as its compiled-in ones, each under its "{PROJECT_FOLDER}" name,
    as the product's packed resources do; the set replaces any given before. */
inline void embedProjectImages (ResourceHost& host, FileHandlerBase& project, const std::vector<std::pair<juce::String, juce::Image>>& images)
{
    const auto folder = juce::File::createTempFile ("embedded-images");
    juce::MemoryBlock packed;
    {
        brindle::test::TestFileHandler writer (host, folder);
        auto& pool = writer.getPoolCollection()->getImagePool();

        for (const auto& [name, image] : images)
        {
            const auto file = folder.getChildFile (juce::String (name.hashCode64()) + ".png");
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }

            PoolHelpers::Reference ref (host, file.getFullPathName(), FileHandlerBase::Images);
            ref.reference = PoolHelpers::Reference::projectFolderWildcard + name;
            ref.hashCode = PoolHelpers::Reference::hashOf (ref.reference);
            ASSERT_TRUE (pool.loadFromReference (ref, PoolHelpers::FindOrLoadStrong));
        }

        ASSERT_TRUE (pool.getDataProvider().writePool (new juce::MemoryOutputStream (packed, false)).wasOk());
    }
    folder.deleteRecursively();

    auto& target = project.getPoolCollection()->getImagePool();
    target.clearData();
    ASSERT_TRUE (target.getDataProvider().restorePool (new juce::MemoryInputStream (packed, true)).wasOk());
}
} // namespace norvo::test
