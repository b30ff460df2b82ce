#include "report/PhaseFraction.h"

#include <algorithm>

namespace render
{
namespace
{
    // Rough costs, in compressor passes: a finish reads, limits and writes the whole file;
    // decoding a lossy file, or reading a lossless one back, takes less.
    constexpr double renderUnits = 1.0, finishUnits = 1.0, decodeUnits = 0.5, checkUnits = 0.25;
    constexpr double notDoneYet = 0.99;

    double unitsOf (RenderPhase phase)
    {
        switch (phase)
        {
            case RenderPhase::rendering: return renderUnits;
            case RenderPhase::finish:    return finishUnits;
            case RenderPhase::decoding:  return decodeUnits;
            case RenderPhase::checking:  return checkUnits;
        }
        return renderUnits;
    }
}

PhaseFraction::PhaseFraction (bool withFinish, bool lossyOutput) : finishes (withFinish), lossy (lossyOutput)
{
    // A lossy file's finish is mostly done twice: the encoder takes a little loudness, which
    // its decode shows and the second finish puts back.
    const auto expectedFinishes = ! finishes ? 0 : lossy ? 2 : 1;
    plannedUnits = renderUnits + expectedFinishes * (finishUnits + (lossy ? decodeUnits : 0.0))
                 + (lossy ? (finishes ? 0.0 : decodeUnits) : checkUnits);
}

double PhaseFraction::unitsBefore (const PhaseProgress& p) const
{
    // A finish of a lossy file is followed by its decode.
    const auto perFinish = finishUnits + (lossy ? decodeUnits : 0.0);
    switch (p.phase)
    {
        case RenderPhase::rendering: return 0.0;
        case RenderPhase::finish:    return renderUnits + (p.pass - 1) * perFinish;
        case RenderPhase::decoding:  return finishes ? renderUnits + (p.pass - 1) * perFinish + finishUnits : renderUnits;
        case RenderPhase::checking:  return renderUnits + finishPasses * finishUnits;
    }
    return 0.0;
}

double PhaseFraction::unitsAfter (RenderPhase phase) const
{
    // At least what must follow: after the render, a finish; after a finish, reading the file.
    const auto reading = lossy ? decodeUnits : checkUnits;
    switch (phase)
    {
        case RenderPhase::rendering: return (finishes ? finishUnits : 0.0) + reading;
        case RenderPhase::finish:    return reading;
        case RenderPhase::decoding:
        case RenderPhase::checking:  return 0.0;
    }
    return 0.0;
}

double PhaseFraction::update (const PhaseProgress& p)
{
    if (p.phase == RenderPhase::finish)
        finishPasses = std::max (finishPasses, p.pass);

    const auto before = unitsBefore (p);
    const auto units = unitsOf (p.phase);
    const auto phaseDone = p.total > 0 ? std::clamp ((double) p.done / (double) p.total, 0.0, 1.0) : 0.0;

    // More work than planned: the bar goes on from where it stands over the new remainder.
    if (const auto needed = before + units + unitsAfter (p.phase); needed > plannedUnits)
    {
        plannedUnits = needed;
        base = fraction;
        baseUnits = unitsDone;
    }

    unitsDone = std::max (unitsDone, before + phaseDone * units);
    const auto share = plannedUnits > baseUnits ? (unitsDone - baseUnits) / (plannedUnits - baseUnits) : 1.0;
    fraction = std::max (fraction, std::min (notDoneYet, base + (1.0 - base) * share));
    return fraction;
}

} // namespace render
