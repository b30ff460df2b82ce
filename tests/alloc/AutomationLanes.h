#pragma once

// A host's automation lanes over every parameter, shared by the allocation tests and the
// automation benchmark: each continuous parameter sweeps up and down its own range (a triangle)
// by a step large enough that its snapped value changes on every block; the two switches (colour
// and auto make-up) change every `switchEvery` blocks. Values reach the processor the way JUCE's
// VST3 wrapper delivers them: set on the parameter, with its listeners told, between blocks.

#include "Processor.h"

#include <cmath>

namespace kdvlanes
{

struct Lane
{
    const char* id;
    float low, high, stepPerBlock;
};

inline constexpr Lane continuousLanes[] = {
    { "cp_threshold", -40.0f, -10.0f, 0.3f },
    { "cp_ratio",       1.5f,   8.0f, 0.2f },
    { "cp_attack",      1.0f,  50.0f, 0.3f },
    { "cp_release",    50.0f, 800.0f, 3.0f },
    { "cp_knee",        0.0f,  12.0f, 0.2f },
    { "cp_makeup",      0.0f,   6.0f, 0.2f },
    { "cp_mix",        30.0f, 100.0f, 1.0f },
    { "cp_sidechain",  20.0f, 200.0f, 1.0f },
    { "cp_output",     -6.0f,   6.0f, 0.2f },
};

// The colours in the order the colour lane visits them: Warm first, the default of the benches.
inline constexpr int colourOrder[] = { 1, 2, 0 };

inline float laneValue (const Lane& lane, long block) noexcept
{
    const double span = (double) lane.high - (double) lane.low;
    const double travelled = std::fmod ((double) block * (double) lane.stepPerBlock, 2.0 * span);
    return (float) ((double) lane.low + (travelled <= span ? travelled : 2.0 * span - travelled));
}

inline void setPlain (cp::Processor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Every lane's value for block number `block`. A heldColour of 0, 1 or 2 keeps the colour
// there and the auto make-up on; with -1 both switch every `switchEvery` blocks.
inline void applyLanes (cp::Processor& p, long block, long switchEvery, int heldColour = -1)
{
    for (const auto& lane : continuousLanes)
        setPlain (p, lane.id, laneValue (lane, block));

    const long switchCount = heldColour >= 0 ? 0 : block / switchEvery;
    setPlain (p, "cp_color", (float) (heldColour >= 0 ? heldColour : colourOrder[switchCount % 3]));
    setPlain (p, "cp_auto", switchCount % 2 == 0 ? 1.0f : 0.0f);
}

// The settings the lanes sweep around, held still: the static case the automation is measured
// against (with the side-chain filter on and a dry/wet blend, as in the static benchmarks).
inline void applyStatic (cp::Processor& p, int colour)
{
    for (const auto& lane : continuousLanes)
        setPlain (p, lane.id, 0.5f * (lane.low + lane.high));

    setPlain (p, "cp_color", (float) colour);
    setPlain (p, "cp_auto", 1.0f);
}

} // namespace kdvlanes
