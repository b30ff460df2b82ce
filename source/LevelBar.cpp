#include "LevelBar.h"

#include "kdvui/Fonts.h"
#include "kdvui/Palette.h"

#include <algorithm>
#include <cmath>

namespace cp
{

namespace
{
    constexpr int numSegments = 18;

    // -48 dB for the lowest segment (1) up to 0 dB for the top one (18).
    float segmentThreshold (int segment) noexcept
    {
        return (float) (segment - 1) * 48.0f / 17.0f - 48.0f;
    }

    // The label strip below the well: 14 px, or the whole height when the bar is shorter.
    int labelStripHeight (int height) noexcept
    {
        return std::min (height, 14);
    }
}

std::uint32_t LevelBar::litSegments (float level, float peak) noexcept
{
    std::uint32_t lit = 0;

    for (int i = 1; i <= numSegments; ++i)
    {
        const float threshold = segmentThreshold (i);

        if (level >= threshold || std::abs (peak - threshold) < 1.4f)
            lit |= 1u << (unsigned) (i - 1);
    }

    return lit;
}

juce::Rectangle<int> LevelBar::segmentArea() const
{
    // The segments fill the well 4 px in from its sides.
    return getLocalBounds().withTrimmedBottom (labelStripHeight (getHeight())).reduced (3);
}

void LevelBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX();
    const float y = bounds.getY();
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();

    const float strip = (float) labelStripHeight (getHeight());
    const float barHeight = h - strip;

    g.setColour (kdvui::engraveDim);
    g.setFont (kdvui::mono (9.5f, true));
    g.drawText (label, juce::Rectangle<float> (x, y + barHeight, w, strip), juce::Justification::centred, true);

    g.setColour (juce::Colour (0xFF15181A));
    g.fillRoundedRectangle (x, y, w, barHeight, 4.0f);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, barHeight - 1.0f), 4.0f, 1.5f);

    // A faint highlight along the well's lower edge, as if light catches the recess.
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawLine (x + 4.0f, y + barHeight + 0.5f, x + w - 4.0f, y + barHeight + 0.5f, 1.0f);

    const float inner = std::max (0.0f, barHeight - 8.0f);
    const float pitch = inner / (float) numSegments;
    const float segmentWidth = std::max (0.0f, w - 8.0f);
    const float segmentHeight = pitch - 2.0f;
    const float baseLine = y + 4.0f + inner;

    const auto lit = litSegments (level, peak);

    for (int i = 1; i <= numSegments; ++i)
    {
        const float threshold = segmentThreshold (i);

        const auto colour = threshold > -3.0f    ? kdvui::red
                            : threshold > -12.0f ? kdvui::amber
                                                 : juce::Colour (0xFF9FD08A);

        g.setColour (((lit >> (unsigned) (i - 1)) & 1u) != 0 ? colour : colour.withAlpha (0.1f));
        g.fillRoundedRectangle (x + 4.0f, baseLine - (float) i * pitch + 1.0f, segmentWidth, segmentHeight, 1.5f);
    }
}

} // namespace cp
