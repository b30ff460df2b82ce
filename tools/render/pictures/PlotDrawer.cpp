/*
 * Draws a level trace as a fixed-size picture of three stacked panels and saves it as a PNG.
 * drawPlot scans the bins once for their extremes, picks the value ranges from these and the time
 * step from the length, then paints each panel's frame before its data, and the legends and time
 * axis last. One Panel maps values to pixels for grid, areas and lines alike, so they agree. Bins
 * are spread evenly over the panel's width, whatever their number. writePlot commits the file only
 * once the PNG has been written.
 */
#include "pictures/PlotDrawer.h"

#include "errors/RenderError.h"
#include "kdvui/Fonts.h"
#include "measure/LevelTrace.h"
#include "output/StagedFile.h"

#include <cmath>
#include <functional>

namespace render
{
namespace
{
    constexpr int width = 1400, height = 820;
    // Side margins: 1400 - 92 - 28 leaves 1280 pixels of plot width. The left one also holds the
    // value labels and the rotated axis titles.
    constexpr float left = 92.0f, right = 28.0f;

    const juce::Colour background { 0xff1b1d21 };
    const juce::Colour panelFill { 0xff23262c };
    const juce::Colour gridMajor { 0xff3c424b };
    const juce::Colour gridMinor { 0xff2c3037 };
    const juce::Colour textColour { 0xffdde1e6 };
    const juce::Colour mutedText { 0xff9aa2ad };
    const juce::Colour inputColour { 0xff6fa8dc };
    const juce::Colour outputColour { 0xfff0a830 };
    const juce::Colour reductionColour { 0xffe0524a };
    const juce::Colour limiterColour { 0xffb58cff };

    // A rectangle on the image with the range of values it shows. In the panels drawn here top is
    // the larger value, so values rise towards the upper edge.
    struct Panel
    {
        juce::Rectangle<float> area;
        float top, bottom; // values at the upper and lower edge

        float yFor (float v) const
        {
            // Values beyond the range stick to the nearest edge. jlimit needs its limits in
            // ascending order, hence the min and max. With 0 at the top, -60 at the bottom and an
            // area from y 306 to 526, -30 maps to 416 and -90 to 526.
            const auto clamped = juce::jlimit (std::min (top, bottom), std::max (top, bottom), v);
            return juce::jmap (clamped, top, bottom, area.getY(), area.getBottom());
        }
    };

    // Picks the smallest listed step that divides the length into at most 12 intervals: for 200 s,
    // 15 gives 13.3 and is passed over, 30 gives 6.7 and is taken. A length of 0 yields 0.1, so
    // the step is positive for the loops that add it up. Beyond 86400 s (12 times 7200) the step
    // is 14400, with no limit on the number of intervals.
    double niceTimeStep (double seconds)
    {
        static constexpr double steps[] = { 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200 };
        for (const auto s : steps)
            if (seconds / s <= 12.0)
                return s;
        return 14400.0;
    }

    // Seconds get a decimal only when the step is below 1, where whole numbers would repeat.
    // drawPlot asks for minutes from 120 s on, where the step is at least 10 s, so rounding to
    // whole seconds loses nothing: 125 becomes 2:05.
    juce::String timeLabel (double t, bool minutes, double step)
    {
        if (! minutes)
            return juce::String (t, step < 1.0 ? 1 : 0);

        const auto whole = (int) std::lround (t);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    void drawRotated (juce::Graphics& g, const juce::String& text, juce::Point<float> centre)
    {
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise about centre, so the text reads upwards and its 260 x 20
        // box covers 20 x 260 pixels. The saved state takes the transform off again on return.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (text, juce::Rectangle<float> (260.0f, 20.0f).withCentre (centre), juce::Justification::centred);
    }

    // A filled area from the panel's lower edge up to value (i) for each bin.
    juce::Path areaPath (const Panel& p, int numBins, const std::function<float (int)>& value)
    {
        juce::Path path;
        const auto w = p.area.getWidth();
        path.startNewSubPath (p.area.getX(), p.area.getBottom());

        // Two points per bin give a flat step over the bin's full width, so a single loud bin
        // stays visible as a block rather than a slope.
        for (int i = 0; i < numBins; ++i)
        {
            const float x0 = p.area.getX() + w * (float) i / (float) numBins;
            const float x1 = p.area.getX() + w * (float) (i + 1) / (float) numBins;
            const float y = p.yFor (value (i));
            path.lineTo (x0, y);
            path.lineTo (x1, y);
        }

        // Without bins the path returns to its starting corner and encloses nothing.
        path.lineTo (p.area.getX() + (numBins > 0 ? w : 0.0f), p.area.getBottom());
        path.closeSubPath();
        return path;
    }

    // An open line through the middle of each bin, unlike areaPath's steps: with 4 bins over 1280
    // pixels the points lie 160, 480, 800 and 1120 from the left edge. No bins give an empty path.
    juce::Path linePath (const Panel& p, int numBins, const std::function<float (int)>& value)
    {
        juce::Path path;
        const auto w = p.area.getWidth();

        for (int i = 0; i < numBins; ++i)
        {
            const float x = p.area.getX() + w * ((float) i + 0.5f) / (float) numBins;
            const float y = p.yFor (value (i));
            if (i == 0) path.startNewSubPath (x, y);
            else        path.lineTo (x, y);
        }

        return path;
    }

    // Paints the panel's opaque background and grid, so it must come before the panel's data,
    // which it would otherwise cover.
    void drawPanelFrame (juce::Graphics& g, const Panel& p, float majorStep, float minorStep,
                         const juce::String& axisLabel, double totalSeconds, double timeStep)
    {
        g.setColour (panelFill);
        g.fillRect (p.area);

        const float lo = std::min (p.top, p.bottom), hi = std::max (p.top, p.bottom);

        // Starts at the first multiple of minorStep inside the range. The 0.001 lets the line at
        // the upper limit survive float rounding.
        for (float v = std::ceil (lo / minorStep) * minorStep; v <= hi + 0.001f; v += minorStep)
        {
            // remainder measures the distance to the nearest multiple, on either side, so a value
            // just below one still counts. With a major step of 12, -48 leaves 0 and is major,
            // while -6 leaves 6 and is minor.
            const bool major = std::abs (std::remainder (v, majorStep)) < 0.001f;
            g.setColour (major ? gridMajor : gridMinor);
            g.drawHorizontalLine (juce::roundToInt (p.yFor (v)), p.area.getX(), p.area.getRight());

            if (major)
            {
                g.setColour (mutedText);
                g.setFont (kdvui::sans (13.0f, false));
                g.drawText (juce::String (juce::roundToInt (v)), juce::Rectangle<float> (p.area.getX() - 44.0f, p.yFor (v) - 8.0f, 38.0f, 16.0f),
                            juce::Justification::centredRight);
            }
        }

        if (totalSeconds > 0.0)
        {
            g.setColour (gridMinor);
            // The lines at 0 and at the very end are left out, as the panel's border is there.
            for (double t = timeStep; t < totalSeconds; t += timeStep)
                g.drawVerticalLine (juce::roundToInt (p.area.getX() + p.area.getWidth() * (float) (t / totalSeconds)),
                                    p.area.getY(), p.area.getBottom());
        }

        g.setColour (textColour);
        g.setFont (kdvui::sans (14.0f, false));
        drawRotated (g, axisLabel, { 22.0f, p.area.getCentreY() });

        g.setColour (gridMajor);
        g.drawRect (p.area, 1.0f);
    }

    // Draws a colour swatch with its text and moves x past both, so successive calls line up in a
    // row: 19 pixels to the text, its width, then a gap of 18. A text 80 pixels wide moves x by
    // 117.
    void drawLegendEntry (juce::Graphics& g, float& x, float y, juce::Colour colour, float alpha, const juce::String& text)
    {
        g.setColour (colour.withAlpha (alpha));
        g.fillRect (x, y + 4.0f, 14.0f, 10.0f);
        g.setColour (textColour);
        g.setFont (kdvui::sans (13.0f, false));
        // Measured with the font set just above, which is the one the text is drawn in.
        const auto w = (float) g.getCurrentFont().getStringWidth (text);
        g.drawText (text, juce::Rectangle<float> (x + 19.0f, y, w + 4.0f, 18.0f), juce::Justification::centredLeft);
        x += 19.0f + w + 18.0f;
    }

    // Draws one side of the compressor, input or output, into a panel whose frame is already
    // there.
    void drawLevels (juce::Graphics& g, const Panel& p, const LevelTrace& trace, bool output)
    {
        const auto colour = output ? outputColour : inputColour;
        const int n = trace.numBins();

        const std::function<float (int)> peak = [&] (int i) { return output ? trace.outputPeakDb (i) : trace.inputPeakDb (i); };
        const std::function<float (int)> rms = [&] (int i) { return output ? trace.outputRmsDb (i) : trace.inputRmsDb (i); };
        const std::function<float (int)> inputRms = [&] (int i) { return trace.inputRmsDb (i); };

        juce::Graphics::ScopedSaveState state (g);
        // Keeps the line's stroke, which is wider than its path, inside the panel.
        g.reduceClipRegion (p.area.toNearestInt());

        // The translucent peak goes first and the nearly solid RMS over it, so the peak shows as a
        // lighter band above the RMS.
        g.setColour (colour.withAlpha (0.35f));
        g.fillPath (areaPath (p, n, peak));
        g.setColour (colour.withAlpha (0.9f));
        g.fillPath (areaPath (p, n, rms));

        if (output && n > 0)
        {
            g.setColour (inputColour.brighter (0.3f));
            g.strokePath (linePath (p, n, inputRms), juce::PathStrokeType (1.4f));
        }
    }
}

juce::Image drawPlot (const LevelTrace& trace, const PlotText& text)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    const int n = trace.numBins();
    const double total = trace.totalSeconds();

    // The floor for a trace without bins or with silence only; reductions are positive dB here and
    // are negated when drawn.
    float loudest = -120.0f, maxReduction = 0.0f, maxLimiter = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        loudest = std::max ({ loudest, trace.inputPeakDb (i), trace.outputPeakDb (i) });
        maxReduction = std::max (maxReduction, trace.reductionDb (i));
        maxLimiter = std::max (maxLimiter, trace.limiterReductionDb (i));
    }

    // Levels from -60 dBFS to full scale, extended in 6 dB steps if anything went over.
    const float levelTop = loudest > 0.0f ? 6.0f * std::ceil (std::min (loudest, 24.0f) / 6.0f) : 0.0f;
    // Takes the first range that leaves half a dB of room below the larger of the two reductions:
    // 11.7 dB exceeds 11.5, so it gets 18. Above 59.5 dB the loop ends at 60, and anything deeper
    // is drawn at the lower edge.
    float reductionRange = 6.0f;
    for (const float r : { 6.0f, 12.0f, 18.0f, 24.0f, 36.0f, 48.0f, 60.0f })
    {
        reductionRange = r;
        if (std::max (maxReduction, maxLimiter) <= r - 0.5f)
            break;
    }

    const float plotWidth = (float) width - left - right;
    // Both level panels share levelTop and a height of 220, so equal levels have equal heights and
    // can be compared by eye. The panels end at 290, 526 and 732, which leaves the last 88 pixels
    // for the time axis.
    const Panel inputPanel  { { left, 70.0f, plotWidth, 220.0f }, levelTop, -60.0f };
    const Panel outputPanel { { left, 306.0f, plotWidth, 220.0f }, levelTop, -60.0f };
    const Panel reductionPanel { { left, 542.0f, plotWidth, 190.0f }, 0.0f, -reductionRange };

    const double timeStep = niceTimeStep (total);
    const bool minutes = total >= 120.0;

    // Title and settings.
    g.setColour (textColour);
    g.setFont (kdvui::sans (21.0f, true));
    g.drawText (text.title, juce::Rectangle<float> (left, 10.0f, plotWidth, 26.0f), juce::Justification::centredLeft);
    g.setColour (mutedText);
    g.setFont (kdvui::sans (14.0f, false));
    g.drawText (text.subtitle, juce::Rectangle<float> (left, 36.0f, plotWidth, 20.0f), juce::Justification::centredLeft);

    drawPanelFrame (g, inputPanel, 12.0f, 6.0f, "Input level (dBFS)", total, timeStep);
    drawLevels (g, inputPanel, trace, false);
    drawPanelFrame (g, outputPanel, 12.0f, 6.0f, "Output level (dBFS)", total, timeStep);
    drawLevels (g, outputPanel, trace, true);

    // Grid steps follow the range to keep the labels few: up to 12 dB there is one every 3 dB, up
    // to 24 every 6, above that every 12.
    const float reductionMinor = reductionRange <= 12.0f ? 1.0f : 3.0f;
    const float reductionMajor = reductionRange <= 12.0f ? 3.0f : (reductionRange <= 24.0f ? 6.0f : 12.0f);
    drawPanelFrame (g, reductionPanel, reductionMajor, reductionMinor, "Gain reduction (dB)", total, timeStep);
    {
        // The clip must end with this block, since the time axis is drawn below the panel and
        // would be cut off.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (reductionPanel.area.toNearestInt());

        // Hanging down from 0 dB: the area between the top edge and -reduction.
        juce::Path path;
        const auto& a = reductionPanel.area;
        path.startNewSubPath (a.getX(), a.getY());
        for (int i = 0; i < n; ++i)
        {
            // The reduction is negated because the range runs from 0 down: 6 dB in a range of 12
            // lies halfway, at 542 + 95 = 637.
            const float y = reductionPanel.yFor (-trace.reductionDb (i));
            path.lineTo (a.getX() + a.getWidth() * (float) i / (float) n, y);
            path.lineTo (a.getX() + a.getWidth() * (float) (i + 1) / (float) n, y);
        }
        path.lineTo (a.getRight(), a.getY());
        path.closeSubPath();

        g.setColour (reductionColour.withAlpha (0.75f));
        g.fillPath (path);

        // The finish's true-peak limiter, after the compressor: a line over its area.
        if (trace.hasLimiter())
        {
            juce::Path limiter;
            for (int i = 0; i < n; ++i)
            {
                const float y = reductionPanel.yFor (-trace.limiterReductionDb (i));
                const float x0 = a.getX() + a.getWidth() * (float) i / (float) n;
                if (i == 0)
                    limiter.startNewSubPath (x0, y);
                else
                    limiter.lineTo (x0, y);
                // Joins the bin's two edges at one height, giving the same steps as the
                // compressor's area.
                limiter.lineTo (a.getX() + a.getWidth() * (float) (i + 1) / (float) n, y);
            }
            g.setColour (limiterColour);
            g.strokePath (limiter, juce::PathStrokeType (1.6f));
        }
    }

    // Legends, inside the top-left corner of each panel.
    float x = inputPanel.area.getX() + 10.0f;
    drawLegendEntry (g, x, inputPanel.area.getY() + 6.0f, inputColour, 0.9f, "input RMS");
    drawLegendEntry (g, x, inputPanel.area.getY() + 6.0f, inputColour, 0.35f, "input peak");
    // x was moved along by the previous row, so each panel starts again from its own left edge.
    x = outputPanel.area.getX() + 10.0f;
    drawLegendEntry (g, x, outputPanel.area.getY() + 6.0f, outputColour, 0.9f, "output RMS");
    drawLegendEntry (g, x, outputPanel.area.getY() + 6.0f, outputColour, 0.35f, "output peak");
    // The same brightened colour at full opacity as the line drawLevels traces over the output.
    drawLegendEntry (g, x, outputPanel.area.getY() + 6.0f, inputColour.brighter (0.3f), 1.0f, "input RMS (line)");
    x = reductionPanel.area.getX() + 10.0f;
    // This legend sits at the bottom, as the reduction hangs from the top. The maximum is the
    // measured one, even where the drawing is held at the panel's edge.
    drawLegendEntry (g, x, reductionPanel.area.getBottom() - 24.0f, reductionColour, 0.75f,
                     "gain reduction (max " + juce::String (maxReduction, 1) + " dB)");
    if (trace.hasLimiter())
        drawLegendEntry (g, x, reductionPanel.area.getBottom() - 24.0f, limiterColour, 1.0f,
                         "true-peak limiter (max " + juce::String (maxLimiter, 1) + " dB)");

    // Time axis under the last panel.
    g.setFont (kdvui::sans (13.0f, false));
    g.setColour (mutedText);
    // Uses the step and width of the panels' grid, so the ticks meet its lines. The tolerance
    // keeps a final tick that rounding pushes past the end: three steps of 0.1 add up to slightly
    // more than 0.3. Testing total first avoids dividing by zero.
    for (double t = 0.0; total > 0.0 && t <= total + 1.0e-9; t += timeStep)
    {
        const float px = left + plotWidth * (float) (t / total);
        g.drawVerticalLine (juce::roundToInt (px), reductionPanel.area.getBottom(), reductionPanel.area.getBottom() + 5.0f);
        // With at most 12 intervals over 1280 pixels, ticks are at least 106 pixels apart, so the
        // 80-pixel labels do not overlap.
        g.drawText (timeLabel (t, minutes, timeStep), juce::Rectangle<float> (px - 40.0f, reductionPanel.area.getBottom() + 7.0f, 80.0f, 16.0f),
                    juce::Justification::centred);
    }

    g.setColour (textColour);
    g.setFont (kdvui::sans (14.0f, false));
    g.drawText (minutes ? "Time (m:ss)" : "Time (s)", juce::Rectangle<float> (left, (float) height - 40.0f, plotWidth, 20.0f),
                juce::Justification::centred);

    return image;
}

void writePlot (const LevelTrace& trace, const PlotText& text, const juce::File& file, bool overwrite)
{
    // Drawn before anything is staged, so a failure while drawing involves no file.
    const auto image = drawPlot (trace, text);
    StagedFile staged (file);

    // The stream is a temporary that ends with this condition, so it is gone before the commit
    // below.
    if (juce::PNGImageFormat png; ! png.writeImageToStream (image, *staged.createStream()))
        failOutput ("cannot write the plot \"" + file.getFullPathName().toStdString() + "\"");

    staged.commit (overwrite);
}

} // namespace render
