#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kdvui
{
namespace detail
{
// The one place where fonts are built. Newer JUCE versions describe a font with
// juce::FontOptions; JUCE 7 takes (typeface name, height, style flags) directly,
// which selects the same face at the same height.
inline juce::Font makeFont (const juce::String& typefaceName, float height, bool bold)
{
    return juce::Font (typefaceName, height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace detail

// The platform's default sans-serif face; heights are passed through unrounded.
inline juce::Font sans (float height, bool bold)
{
    return detail::makeFont (juce::Font::getDefaultSansSerifFontName(), height, bold);
}

// The platform's default monospaced face.
inline juce::Font mono (float height, bool bold)
{
    return detail::makeFont (juce::Font::getDefaultMonospacedFontName(), height, bold);
}
} // namespace kdvui
