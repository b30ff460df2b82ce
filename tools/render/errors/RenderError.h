#pragma once

#include <stdexcept>
#include <string>

namespace render
{

/** A failure the user can act on. `what()` is the one-line message for stderr. */
struct RenderError : std::runtime_error
{
    enum class Kind { usage, input, output, interrupted };

    RenderError (Kind k, const std::string& message) : std::runtime_error (message), kind (k) {}

    /** Exit status: bad arguments 2, a failed render 1, an interrupted one 130 (as a shell reports SIGINT). */
    int exitCode() const noexcept
    {
        switch (kind)
        {
            case Kind::usage:       return 2;
            case Kind::input:
            case Kind::output:      return 1;
            case Kind::interrupted: return 130;
        }
        return 1;
    }

    Kind kind;
};

[[noreturn]] inline void failUsage (const std::string& message)  { throw RenderError (RenderError::Kind::usage, message); }
[[noreturn]] inline void failInput (const std::string& message)  { throw RenderError (RenderError::Kind::input, message); }
[[noreturn]] inline void failOutput (const std::string& message) { throw RenderError (RenderError::Kind::output, message); }

} // namespace render
