#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace kdvtest
{

// Puts the process into a locale whose decimal separator is a comma, as a Qt or GTK host does
// with setlocale (LC_ALL, "") on a German system, and back into "C" at the end. When the
// machine has no such locale installed, one is generated with localedef (Debian's `locales`
// package) into a temporary folder.
class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" })
            if (useLocale (name))
                return;

        generated = juce::File::createTempFile ("locales");
        generated.createDirectory();
        const auto target = generated.getChildFile ("de_DE.UTF-8").getFullPathName();
        const auto command = "localedef -i de_DE -f UTF-8 \"" + target + "\" >/dev/null 2>&1";

        if (std::system (command.toRawUTF8()) >= 0 && generated.getChildFile ("de_DE.UTF-8").isDirectory())
        {
            setenv ("LOCPATH", generated.getFullPathName().toRawUTF8(), 1);
            useLocale ("de_DE.UTF-8");
        }
    }

    ~ScopedCommaLocale()
    {
        std::setlocale (LC_ALL, "C");
        unsetenv ("LOCPATH");
        if (generated != juce::File())
            generated.deleteRecursively();
    }

    // True when numbers in this process are now written with a decimal comma.
    static bool isActive() { return std::strcmp (std::localeconv()->decimal_point, ",") == 0; }

private:
    static bool useLocale (const char* name)
    {
        return std::setlocale (LC_ALL, name) != nullptr && isActive();
    }

    juce::File generated;

    JUCE_DECLARE_NON_COPYABLE (ScopedCommaLocale)
};

} // namespace kdvtest
