#pragma once

#include "engine/data/FilterGraph.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

namespace norvo
{
/** The interface's look for filter graphs: the framework's look with the graph's own drawing.
    The editor registry gives one to every graph it creates for filter data. Message thread. */
class FilterGraphLookAndFeel : public GlobalNorvoLookAndFeel, public FilterGraph::LookAndFeelMethods
{
};
} // namespace norvo
