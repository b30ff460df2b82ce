#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel's named colours (32-bit ARGB, all opaque). Inline constants, so every
// translation unit that draws the panel sees the same objects.
namespace kdvui
{
inline const juce::Colour plateTop    { 0xFF2D3236u };
inline const juce::Colour plateBottom { 0xFF1E2225u };
inline const juce::Colour engrave     { 0xFFD9CFB8u };
inline const juce::Colour engraveDim  { 0xFF8F887Au };
inline const juce::Colour amber       { 0xFFFFB547u };
inline const juce::Colour vuFace      { 0xFFF3E4BDu };
inline const juce::Colour vuFaceEdge  { 0xFFD8C28Fu };
inline const juce::Colour needle      { 0xFF1D1D1Du };
inline const juce::Colour red         { 0xFFC8452Fu };
inline const juce::Colour cream       { 0xFFF2EDDFu };
} // namespace kdvui
