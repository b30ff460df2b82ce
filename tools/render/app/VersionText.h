#pragma once

#include <juce_core/juce_core.h>

namespace render
{

// What --version prints: kdv-render's version on the first line (as help2man reads it), the
// commit it was built from, and the versions of the libraries that shape its output.
juce::String versionText();

} // namespace render
