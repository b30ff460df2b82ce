#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace render
{

/** Why an Ogg stream's end shows it is cut off: its last page is incomplete, or the last page
    does not carry the end-of-stream mark every encoder writes. Empty when the end is sound.
    The decoders take a cut stream's last complete page for its end and say nothing. */
std::string oggEndProblem (juce::InputStream& stream);

} // namespace render
