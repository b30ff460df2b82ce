#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// The editor needs JUCE's GUI side; the thread running main() is the message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
