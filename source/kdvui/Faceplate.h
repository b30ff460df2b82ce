#pragma once

#include "Palette.h"

namespace kdvui
{
// One slotted screw head, lit from the top left. Leaves the context's fill changed.
inline void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    const auto cx = centre.x;
    const auto cy = centre.y;
    const auto r = radius;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF9A9A96u), cx - r, cy - r,
                                             juce::Colour (0xFF4A4A48u), cx + r, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // Every screw shares the same slot angle.
    g.setColour (juce::Colour (0xFF2A2A28u));
    g.drawLine (cx - 0.65f * r, cy - 0.2f * r, cx + 0.65f * r, cy + 0.2f * r, 1.6f);
}

// The brushed-metal plate with its four corner screws. Leaves the context's colour changed.
inline void drawFaceplate (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (plateTop, 0.0f, area.getY(),
                                             plateBottom, 0.0f, area.getBottom(), false));
    g.fillRect (area);

    // A fresh generator with a fixed seed on every call: the texture never changes
    // between repaints, so it cannot flicker.
    juce::Random random (7);

    for (auto l = area.getY(); l < area.getBottom(); l += 2.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.012f + 0.02f * random.nextFloat()));
        g.drawHorizontalLine (static_cast<int> (l), area.getX(), area.getRight());
    }

    constexpr auto inset = 14.0f;
    constexpr auto screwRadius = 6.0f;
    drawScrew (g, { area.getX() + inset, area.getY() + inset }, screwRadius);
    drawScrew (g, { area.getRight() - inset, area.getY() + inset }, screwRadius);
    drawScrew (g, { area.getX() + inset, area.getBottom() - inset }, screwRadius);
    drawScrew (g, { area.getRight() - inset, area.getBottom() - inset }, screwRadius);
}
} // namespace kdvui
