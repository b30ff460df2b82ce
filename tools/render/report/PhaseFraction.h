#pragma once

#include "measure/RenderPhases.h"

namespace render
{

/** One file's way through its phases (rendering, the loudness finishes, decoding or reading
    back the file written) as one fraction for the batch's bar, which never goes back: a
    phase weighs what it roughly costs, and when more work turns up than was planned (a
    finish done again) the rest of the way is spread over what is left to do, from where the
    bar stands. It stays under 1 until the file is done. */
class PhaseFraction
{
public:
    /** `finishes`: a loudness finish follows the render; `lossy`: the file written is
        decoded again (after each finish), not read back. */
    PhaseFraction (bool finishes, bool lossy);

    /** The file's fraction done, after `progress`. */
    double update (const PhaseProgress& progress);

private:
    double unitsBefore (const PhaseProgress& p) const;
    double unitsAfter (RenderPhase phase) const;

    bool finishes, lossy;
    int finishPasses = 0;
    double plannedUnits;
    double fraction = 0.0, unitsDone = 0.0;
    double base = 0.0, baseUnits = 0.0; // where the bar stood, and the work done, when the plan last grew
};

} // namespace render
