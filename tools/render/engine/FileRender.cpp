#include "engine/FileRender.h"

#include "engine/ProcessorSetup.h"

#include "errors/RenderError.h"
#include "input/InputAudio.h"
#include "measure/LoudnessMeter.h"
#include "measure/RunStats.h"
#include "output/StagedFile.h"
#include "output/WavWriter.h"
#include "Processor.h"

namespace render
{
namespace
{
    LevelFigures figuresOf (const LoudnessMeter& loudness)
    {
        LevelFigures f;
        f.peakDbfs = loudness.peakDbfs();
        f.rmsDbfs = loudness.rmsDbfs();
        f.integratedLufs = loudness.integratedLufs();
        f.loudnessRangeLu = loudness.rangeLu();
        f.truePeakDbtp = loudness.truePeakDbtp();
        return f;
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

    {
        StagedFile staged (output);
        auto writer = createWavWriter (staged.createStream(), sampleRate, numChannels, settings.floatOutput);

        result.engine = renderStream (processor, input, *writer, engine, observers);
        writer.reset(); // completes the WAV header

        const auto bytesPerSample = settings.floatOutput ? 4 : 3;
        if (staged.size() < result.engine.frames * numChannels * bytesPerSample)
            failOutput ("cannot write \"" + output.getFullPathName().toStdString() + "\": the file came out short (disk full?)");

        if (settings.cancel != nullptr && settings.cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

        staged.commit();
    }

    result.wallSeconds = 0.001 * (juce::Time::getMillisecondCounterHiRes() - started);

    auto& f = result.figures;
    f.input = figuresOf (inputLoudness);
    f.output = figuresOf (outputLoudness);
    f.maxReductionDb = stats.maxReductionDb();
    f.meanReductionDb = stats.meanReductionAboveThresholdDb();
    f.thresholdDb = stats.thresholdDb();
    f.fractionAboveThreshold = stats.fractionAboveThreshold();
    f.samplesOverFullScale = result.engine.samplesOverFullScale;
    return result;
}

} // namespace render
