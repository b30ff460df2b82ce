/*
 * Normalises tag names and merges a user's tag settings into an input's tags. chosenTags starts
 * from the input's tags or from nothing, drops the fields describesInputEncoding matches, then
 * applies each setting under the name tagKeyOf gives it.
 */
#include "output/Tags.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace render
{

std::string tagKeyOf (const std::string& key)
{
    if (key.empty())
        return {};

    std::string upper;
    for (const auto c : key)
    {
        // A Vorbis comment's field name, the strictest of the formats' rules.
        if (c < 0x20 || c > 0x7d || c == '=')
            return {};
        upper += (char) std::toupper ((unsigned char) c);
    }

    if (upper == "YEAR")  return "DATE";
    if (upper == "TRACK") return "TRACKNUMBER";
    return upper;
}

bool describesInputEncoding (const std::string& key)
{
    // iTunes keeps its gapless padding (iTunSMPB) and loudness (iTunNORM) in comments.
    const auto endsWith = [&key] (const std::string& end)
    {
        // Matches a suffix, so a prefixed name such as COMMENT:ITUNNORM counts too; the key must
        // already be upper-case.
        return key.size() >= end.size() && key.compare (key.size() - end.size(), end.size(), end) == 0;
    };
    return key == "ENCODER" || key == "ENCODING" || key.rfind ("REPLAYGAIN_", 0) == 0 || key.rfind ("R128_", 0) == 0
        || endsWith ("ITUNSMPB") || endsWith ("ITUNNORM");
}

Tags chosenTags (const Tags& input, const TagChoices& choices)
{
    Tags tags;
    if (choices.keepInput)
    {
        tags = input;
        // erase returns the following iterator, since the erased one is no longer valid.
        for (auto it = tags.fields.begin(); it != tags.fields.end();)
            it = describesInputEncoding (it->first) ? tags.fields.erase (it) : std::next (it);
    }

    // Aliases merge before the lookup, so TRACK=3 followed by an empty TRACKNUMBER leaves no track
    // number.
    for (const auto& [key, value] : choices.set)
    {
        const auto name = tagKeyOf (key);
        if (value.empty())
            tags.fields.erase (name);
        else
            tags.fields[name] = { value };
    }

    return tags;
}

} // namespace render
