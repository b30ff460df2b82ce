#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

#include "Fonts.h"
#include "Palette.h"

namespace kdvui
{
// An analogue moving-needle meter drawn entirely in code. It only draws what its fields
// say: the owner computes the needle's ballistics, writes needleDb and calls repaint().
class VuMeter : public juce::Component
{
public:
    explicit VuMeter (juce::String titleText)
        : title (std::move (titleText))
    {
        setInterceptsMouseClicks (false, false);
    }

    ~VuMeter() override = default;

    void paint (juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        const auto face = faceGeometry();
        const auto f = face.area;
        const auto fx = f.getX();
        const auto fy = f.getY();
        const auto fw = f.getWidth();
        const auto fh = f.getHeight();
        const auto fcx = face.centreX;
        const auto fb = fy + fh;
        const auto radius = face.radius;
        const auto pivotY = face.pivotY;
        const auto at = [&face] (float r, float angle) { return face.at (r, angle); };
        const auto arc = [&] (float r, float from, float to)
        {
            juce::Path p;
            p.addCentredArc (fcx, pivotY, r, r, 0.0f, from, to, true);
            return p;
        };

        const auto range = maxDb - minDb;
        const auto redStart = redZoneLow ? minDb : maxDb - 0.14f * range;
        const auto redEnd = redZoneLow ? minDb + 0.3f * range : maxDb;

        g.setColour (juce::Colour (0xFF15181Au));
        g.fillRoundedRectangle (b, 10.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (b.reduced (0.5f), 10.0f, 1.5f);

        // Lit from the top: the gradient's radius is 1.4 face heights.
        g.setGradientFill (juce::ColourGradient (vuFace.brighter (0.08f), fcx, fy,
                                                 vuFaceEdge, fcx, fy + 1.4f * fh, true));
        g.fillRoundedRectangle (f, 6.0f);

        g.setColour (needle.withAlpha (0.75f));
        g.strokePath (arc (radius, -0.82f, 0.82f), juce::PathStrokeType (1.4f));

        g.setColour (red);
        g.strokePath (arc (radius + 3.0f, angleFor (redStart), angleFor (redEnd)), juce::PathStrokeType (5.0f));

        g.setFont (mono (10.5f, true));

        for (const auto m : marks)
        {
            const auto a = angleFor (m);
            g.setColour (needle);
            g.drawLine (juce::Line<float> (at (radius, a), at (radius + 9.0f, a)), 1.6f);

            const auto isRed = redZoneLow ? m <= redEnd : m >= redStart;
            const auto number = juce::String (static_cast<int> (std::floor (std::abs (m) + 0.5f)));
            g.setColour (isRed ? red : needle);
            g.drawText (number, juce::Rectangle<float> (28.0f, 14.0f).withCentre (at (radius + 20.0f, a)),
                        juce::Justification::centred, true);
        }

        g.setColour (needle.withAlpha (0.8f));
        g.setFont (mono (10.0f, true));
        g.drawText (title, juce::Rectangle<float> (fx, fy + 0.56f * fh, fw, 14.0f), juce::Justification::centred);
        g.setFont (sans (9.5f, true));
        g.drawText ("dB", juce::Rectangle<float> (fx, fy + 0.56f * fh + 15.0f, fw, 12.0f),
                    juce::Justification::centred);

        {
            // The needle never leaves the face's window.
            juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (face.window());

            const auto line = face.needle (angleFor (needleDb));

            g.setColour (juce::Colours::black.withAlpha (0.18f));
            g.drawLine (juce::Line<float> (line.getStart().translated (shadowOffset, shadowOffset),
                                           line.getEnd().translated (shadowOffset, shadowOffset)),
                        2.4f);
            g.setColour (needle);
            g.drawLine (line, 1.8f);
        }

        // The hub plate hides the pivot and the needle's root.
        g.setColour (juce::Colour (0xFF2A2A28u));
        g.fillRoundedRectangle (fcx - 0.18f * fw, fb - 0.16f * fh, 0.36f * fw, 0.16f * fh, 5.0f);

        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.28f), fx, fy,
                                                 juce::Colours::white.withAlpha (0.0f), fx, fy + 0.5f * fh, false));
        g.fillRoundedRectangle (juce::Rectangle<float> (fx, fy, fw, 0.45f * fh), 6.0f);
    }

    juce::String title;
    float minDb = -20.0f;
    float maxDb = 0.0f;
    std::vector<float> marks { -20.0f, -15.0f, -10.0f, -6.0f, -3.0f, 0.0f };
    bool redZoneLow = true;
    float needleDb = 0.0f;
    // Ballistics state, owned by the metering feed; the meter never reads it.
    float needleVelocity = 0.0f;

    // The needle position as drawn: needleDb pinned to the scale. While it stays the same, the
    // meter looks the same.
    float drawnNeedleDb() const { return juce::jlimit (minDb, maxDb, needleDb); }

    // What a needle at `db` covers, its shadow included, with a margin for antialiasing, inside
    // the face's window it is clipped to: the area an owner repaints, for the old and the new
    // position, when only the needle moves.
    juce::Rectangle<int> needleArea (float db) const
    {
        const auto face = faceGeometry();
        const auto line = face.needle (angleFor (db));
        const auto shadow = juce::Rectangle<float> (line.getStart(), line.getEnd()).translated (shadowOffset, shadowOffset);

        return juce::Rectangle<float> (line.getStart(), line.getEnd())
            .getUnion (shadow)
            .expanded (3.0f)
            .getSmallestIntegerContainer()
            .getIntersection (face.window());
    }

private:
    static constexpr float shadowOffset = 3.0f;

    // Where the face, the scale and the needle sit in the meter's bounds.
    struct FaceGeometry
    {
        juce::Rectangle<float> area;
        float centreX, radius, pivotY;

        juce::Point<float> at (float r, float angle) const
        {
            return juce::Point<float> (centreX + r * std::sin (angle), pivotY - r * std::cos (angle));
        }

        juce::Line<float> needle (float angle) const
        {
            return { at (0.18f * radius, angle), at (radius + 6.0f, angle) };
        }

        // The face in whole pixels: the needle never leaves it.
        juce::Rectangle<int> window() const
        {
            return { juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                     juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()) };
        }
    };

    FaceGeometry faceGeometry() const
    {
        const auto f = getLocalBounds().toFloat().reduced (8.0f);
        const auto fw = f.getWidth();
        const auto fh = f.getHeight();

        // The divisor is sin 0.82: when the width limits the scale, its ends sit 26 px
        // inside the face. The pivot may lie below the face.
        const auto radius = juce::jmin ((fw * 0.5f - 26.0f) / 0.7311458f, 0.92f * fh);
        return { f, f.getX() + fw * 0.5f, radius, juce::jmin (f.getY() + 34.0f + radius, f.getY() + 1.18f * fh) };
    }

    // Radians clockwise from 12 o'clock; values beyond the scale are pinned to its ends.
    float angleFor (float v) const
    {
        return (juce::jlimit (minDb, maxDb, v) - minDb) * 1.64f / (maxDb - minDb) - 0.82f;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};
} // namespace kdvui
