#pragma once

#include "engine/data/FilterGraph.h"
#include "patchgraph/editor/ComplexDataEditor.h"
#include "patchgraph/editor/OscillatorDisplay.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"

namespace patchgraph::data::ui
{
template <bool AddDragger>
using table_editor = pimpl::editorT<dynamic::table, norvo::Table, norvo::TableEditor, AddDragger>;

template <bool AddDragger>
using sliderpack_editor = pimpl::editorT<dynamic::sliderpack, norvo::SliderPackData, norvo::SliderPack, AddDragger>;

template <bool AddDragger>
using audiofile_editor = pimpl::editorT<dynamic::audiofile, norvo::MultiChannelAudioBuffer, norvo::XYZMultiChannelAudioBufferEditor, AddDragger>;

using filter_editor = pimpl::editorT<dynamic::filter, norvo::FilterDataObject, norvo::FilterGraph, false>;

/** The display its ring buffer's property object registers. */
template <bool AddDragger>
using displaybuffer_editor = pimpl::editorT<dynamic::displaybuffer, norvo::SimpleRingBuffer, norvo::RingBufferComponentBase, AddDragger>;

using oscillator_editor = pimpl::editorT<dynamic::displaybuffer, norvo::SimpleRingBuffer, core::OscillatorDisplayProvider::osc_display, false>;

/** The editor of a slot by its type, as the data editor of a compiled node makes it: tables,
    packs, filters and buffers without a drag handle, audio files with one. Null for a slot of
    no editable type. */
juce::Component* createSlotEditor (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* updater);

/** Registers the in-node data editors of the library's nodes with data slots, one maker per
    node path, and the displays they need with the editor registry. */
void registerDataSlotEditors();
} // namespace patchgraph::data::ui
