#include "engine/FileRender.h"

#include "input/InputAudio.h"
#include "measure/LoudnessMeter.h"
#include "Processor.h"
#include "errors/RenderError.h"
#include "measure/RunStats.h"
#include "output/StagedFile.h"

namespace render
{
namespace
{
    LevelFigures figuresOf (float peak, float rms, const LoudnessMeter& loudness)
    {
        LevelFigures f;
        f.peakDbfs = peak;
        f.rmsDbfs = rms;
        f.integratedLufs = loudness.integratedLufs();
        f.loudnessRangeLu = loudness.rangeLu();
        f.truePeakDbtp = loudness.truePeakDbtp();
        return f;
    }

    void checkWrittenLength (const juce::File& written, const juce::File& output, juce::int64 dataBytes)
    {
        if (written.getSize() < dataBytes)
            failOutput ("cannot write \"" + output.getFullPathName().toStdString() + "\": the file came out short (disk full?)");
    }

    std::unique_ptr<juce::AudioFormatReader> openStagedRender (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            failOutput ("cannot read back the staged render \"" + file.getFullPathName().toStdString() + "\"");
        return reader;
    }
}

FileRenderResult renderFile (cp::Processor& processor, InputAudio& input, const juce::File& output,
                             const FileRenderSettings& settings, const std::vector<RenderObserver*>& extraObservers)
{
    const auto& reader = input.reader();
    const auto numChannels = (int) reader.numChannels;
    const auto sampleRate = reader.sampleRate;

    prepareProcessor (processor, numChannels, sampleRate, settings.blockSize);

    RunStats stats (processor.apvts.getRawParameterValue ("cp_threshold")->load());
    LoudnessMeter inputLoudness (LoudnessMeter::Side::input, numChannels, sampleRate);
    LoudnessMeter outputLoudness (LoudnessMeter::Side::output, numChannels, sampleRate);

    std::vector<RenderObserver*> observers { &stats };
    observers.insert (observers.end(), extraObservers.begin(), extraObservers.end());

    EngineSettings engine;
    engine.blockSize = settings.blockSize;
    engine.cancel = settings.cancel;
    engine.progress = settings.progress;
    engine.readerObserver = &inputLoudness;
    engine.writerObserver = &outputLoudness;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    FileRenderResult result;

    RunStats finishedLevels (stats.thresholdDb());
    LoudnessMeter finishedLoudness (LoudnessMeter::Side::output, numChannels, sampleRate);
    const auto& finish = settings.finish;

    {
        StagedFile staged (output);
        auto writer = createWavWriter (staged.temporary(), output, sampleRate, numChannels, settings.floatOutput);

        if (! finish)
        {
            result.engine = renderStream (processor, input, *writer, engine, observers);
        }
        else
        {
            // The first pass, in float so nothing clips before the gain; never committed, so
            // removed when done.
            StagedFile firstPass (output);
            {
                auto passWriter = createWavWriter (firstPass.temporary(), output, sampleRate, numChannels, true);
                result.engine = renderStream (processor, input, *passWriter, engine, observers);
            }
            checkWrittenLength (firstPass.temporary(), output, result.engine.frames * numChannels * 4);

            auto& outcome = result.figures.loudness;
            outcome.applied = true;
            outcome.target = *finish;
            outcome.renderedLufs = outputLoudness.integratedLufs();

            auto stagedRender = openStagedRender (firstPass.temporary());
            finishLoudness (*stagedRender, *writer, loudnessGainDb (*finish, outcome.renderedLufs), finish->ceilingDbtp,
                            settings.cancel, { &finishedLevels, &finishedLoudness }, outcome);
        }

        writer.reset(); // completes the WAV header

        checkWrittenLength (staged.temporary(), output, result.engine.frames * numChannels * (settings.floatOutput ? 4 : 3));

        if (settings.cancel != nullptr && settings.cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

        staged.commit();
    }

    result.wallSeconds = 0.001 * (juce::Time::getMillisecondCounterHiRes() - started);

    auto& f = result.figures;
    f.input = figuresOf (stats.inputPeakDb(), stats.inputRmsDb(), inputLoudness);
    f.output = finish ? figuresOf (finishedLevels.outputPeakDb(), finishedLevels.outputRmsDb(), finishedLoudness)
                      : figuresOf (stats.outputPeakDb(), stats.outputRmsDb(), outputLoudness);
    f.maxReductionDb = stats.maxReductionDb();
    f.meanReductionDb = stats.meanReductionAboveThresholdDb();
    f.thresholdDb = stats.thresholdDb();
    f.fractionAboveThreshold = stats.fractionAboveThreshold();
    f.samplesOverFullScale = finish ? finishedLevels.samplesOverFullScale() : stats.samplesOverFullScale();
    return result;
}

} // namespace render
