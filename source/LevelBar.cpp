#include "LevelBar.h"

#include "kdvui/Fonts.h"
#include "kdvui/Palette.h"

#include <algorithm>
#include <cmath>

namespace cp
{

void LevelBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX();
    const float y = bounds.getY();
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();

    const float strip = std::min (h, 14.0f);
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

    constexpr int numSegments = 18;
    const float inner = std::max (0.0f, barHeight - 8.0f);
    const float pitch = inner / (float) numSegments;
    const float segmentWidth = std::max (0.0f, w - 8.0f);
    const float segmentHeight = pitch - 2.0f;
    const float baseLine = y + 4.0f + inner;

    for (int i = 1; i <= numSegments; ++i)
    {
        // -48 dB for the lowest segment up to 0 dB for the top one.
        const float threshold = (float) (i - 1) * 48.0f / 17.0f - 48.0f;

        const auto colour = threshold > -3.0f    ? kdvui::red
                            : threshold > -12.0f ? kdvui::amber
                                                 : juce::Colour (0xFF9FD08A);

        const bool lit = level >= threshold || std::abs (peak - threshold) < 1.4f;

        g.setColour (lit ? colour : colour.withAlpha (0.1f));
        g.fillRoundedRectangle (x + 4.0f, baseLine - (float) i * pitch + 1.0f, segmentWidth, segmentHeight, 1.5f);
    }
}

} // namespace cp
