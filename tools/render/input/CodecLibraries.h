#pragma once

#include <string>
#include <utility>
#include <vector>

namespace render
{

// The libraries that decode and encode kdv-render's files, each with its version as the
// library itself reports it, at run time: the ones that shape the output.
std::vector<std::pair<std::string, std::string>> codecLibraryVersions();

} // namespace render
