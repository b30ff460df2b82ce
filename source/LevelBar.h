#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace cp
{

/** The editor's segmented level meter: 18 segments from -48 dB to 0 dB with a peak-hold mark.
    It only draws what its owner writes into `level` and `peak`; all ballistics live in the
    editor's timer. */
class LevelBar : public juce::Component
{
public:
    LevelBar() = default;
    ~LevelBar() override = default;

    void paint (juce::Graphics& g) override;

    /** Which of the 18 segments are lit (bit i for segment i + 1, from the bottom) at this level
        and peak mark: while it stays the same, the bar looks the same. */
    static std::uint32_t litSegments (float level, float peak) noexcept;

    /** Where the segments lie, with a pixel to spare: all that a change of the lit segments
        repaints. */
    juce::Rectangle<int> segmentArea() const;

    juce::String label;
    float level = -120.0f;
    float peak = -120.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelBar)
};

} // namespace cp
