/*
 * Finds the known names that resemble a mistyped one and words them as a question for an error
 * message. Query and candidates are first reduced to letters and digits, then scored by equality,
 * containment and edit distance. The matches come back in their original spelling, nearest first,
 * ready for suggestionText.
 */
#include "app/NearMatch.h"

#include <algorithm>
#include <vector>

namespace render
{
namespace
{
    int editDistance (const juce::String& a, const juce::String& b)
    {
        const auto n = (size_t) a.length();
        const auto m = (size_t) b.length();
        std::vector<int> previous (m + 1), current (m + 1);

        // Turning an empty text into the first j letters of b takes j insertions.
        for (size_t j = 0; j <= m; ++j)
            previous[j] = (int) j;

        for (size_t i = 1; i <= n; ++i)
        {
            current[0] = (int) i;

            for (size_t j = 1; j <= m; ++j)
            {
                const int substitution = previous[j - 1] + (a[(int) i - 1] == b[(int) j - 1] ? 0 : 1);
                current[j] = std::min ({ previous[j] + 1, current[j - 1] + 1, substitution });
            }

            std::swap (previous, current);
        }

        // The last swap left the finished row in previous. With an empty a the loop never ran, and
        // the first row already gives m.
        return previous[m];
    }
}

juce::String normaliseKey (const juce::String& text)
{
    juce::String key;

    for (auto c : text.toLowerCase())
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            key += juce::String::charToString (c);

    return key;
}

juce::StringArray nearMatches (const juce::String& query, const juce::StringArray& candidates, int maxResults)
{
    const auto q = normaliseKey (query);
    std::vector<std::pair<int, int>> scored; // (score, candidate index); lower is nearer

    if (q.isEmpty())
        return {};

    for (int i = 0; i < candidates.size(); ++i)
    {
        const auto c = normaliseKey (candidates[i]);

        if (c.isEmpty())
            continue;

        // "treshold" against "threshold" has distance 1 and 8 / 3 = 2 slips allowed, so it scores
        // 2.
        const int distance = editDistance (q, c);
        // Roughly one slip per three letters of the shorter word still reads as the same word.
        const int allowed = std::max (1, std::min (q.length(), c.length()) / 3);

        // Containment needs a query of three characters, or a single letter would match nearly
        // every name.
        if (q == c)
            scored.emplace_back (0, i);
        else if (q.length() >= 3 && (c.contains (q) || q.contains (c)))
            scored.emplace_back (1, i);
        else if (distance <= allowed)
            scored.emplace_back (1 + distance, i);
    }

    // Pairs compare by score and then by index, so equal scores keep the candidates' order.
    std::stable_sort (scored.begin(), scored.end());

    juce::StringArray result;

    for (const auto& [score, index] : scored)
        if (result.size() < maxResults)
            result.addIfNotAlreadyThere (candidates[index]);

    return result;
}

juce::String suggestionText (const juce::StringArray& matches, const juce::String& fallback)
{
    if (matches.isEmpty())
        return fallback;

    juce::String text = "did you mean ";

    for (int i = 0; i < matches.size(); ++i)
    {
        if (i > 0)
            text << (i == matches.size() - 1 ? " or " : ", ");

        text << matches[i];
    }

    return text + "?";
}

} // namespace render
