#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// The editor is a component tree: JUCE's GUI side (message manager, fonts, desktop) stays
// alive for the whole run, and this thread is the message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
