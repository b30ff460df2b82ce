#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's components need JUCE's GUI side (message manager, fonts, desktop) alive for
// the whole run; this thread becomes the message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
