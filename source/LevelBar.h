#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    juce::String label;
    float level = -120.0f;
    float peak = -120.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelBar)
};

} // namespace cp
