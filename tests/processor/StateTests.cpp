/*
 * Saves and restores processor state, both through the processor's own blocks and through blocks
 * built from hand-written XML. The target usually gets different settings first, so that a restore
 * which did nothing would fail. The byte layout is checked as well, because stored sessions depend
 * on it.
 */
#include "Presets.h"
#include "ProcessorFixture.h"

using kdvtest::plainValue;
using kdvtest::restore;
using kdvtest::save;
using kdvtest::setParam;

namespace
{
// Text that does not parse as XML gives an empty block.
juce::MemoryBlock blockWithText (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::XmlDocument doc (xml);
    if (auto element = doc.getDocumentElement())
        juce::AudioProcessor::copyXmlToBinary (*element, block);
    return block;
}

std::vector<float> allValues (const cp::Processor& p)
{
    std::vector<float> v;
    for (const auto& id : cp::Processor::paramIds())
        v.push_back (plainValue (p, id));
    return v;
}
}

TEST (State, FreshInstanceRoundTripsToDefaults)
{
    cp::Processor a, b;
    setParam (b, "cp_ratio", 12.0f);
    restore (b, save (a));
    EXPECT_EQ (allValues (b), allValues (a));
    EXPECT_EQ (b.presetName(), "Init");
}

TEST (State, PresetAndEditSurviveARoundTrip)
{
    cp::Processor a, b;
    a.loadPreset (7);
    setParam (a, "cp_threshold", -20.0f);

    const auto block = save (a);
    restore (b, block);

    EXPECT_EQ (b.presetName(), "Drum bus: glue");
    EXPECT_FLOAT_EQ (plainValue (b, "cp_threshold"), -20.0f);
    const auto& preset = cp::presets()[7];
    // Starts at 1 to pass over the threshold, which holds the edit and not the preset's value.
    for (int k = 1; k < 11; ++k)
        EXPECT_NEAR (plainValue (b, cp::Processor::paramIds()[k]), preset.values[k], 1.0e-4f);
}

TEST (State, BlockLayoutIsMagicSizeTextAndZero)
{
    cp::Processor p;
    const auto block = save (p);
    // Eight header bytes and the final zero make 9, so a block of 309 bytes must state a text size
    // of 300. Being fatal, this check also keeps the subtraction below from wrapping.
    ASSERT_GT (block.getSize(), 9u);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9u);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<KDVCompressor preset=\"Init\""));
    EXPECT_TRUE (text.contains ("<PARAM id=\"cp_threshold\" value=\"-18.0\"/>"));
}

TEST (State, RootOnlyDocumentGivesDefaultsAndTheNamedPreset)
{
    cp::Processor p;
    // Moves the parameters to a preset first. The restore must then bring back defaults, not the
    // values of the preset it names.
    p.loadPreset (11);
    restore (p, blockWithText ("<KDVCompressor preset=\"Kick: punch\"/>"));

    EXPECT_EQ (p.presetName(), "Kick: punch");
    EXPECT_EQ (allValues (p), allValues (cp::Processor()));

    restore (p, blockWithText ("<KDVCompressor/>"));
    EXPECT_EQ (p.presetName(), "Init");
}

// Damaged and foreign blocks change nothing: HostileState.DamagedBlocksChangeNothing, with the
// other hostile documents (tests/fuzz).
