// JUCE's FLAC format (on the system libFLAC, as Debian builds JUCE), for the tests and
// benchmarks that write FLAC fixtures or read FLAC back through JUCE. The plug-in's shared code
// leaves it out; this is the codec source JUCE's audio-formats module would have compiled.
#include <juce_audio_formats/juce_audio_formats.h>

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>
