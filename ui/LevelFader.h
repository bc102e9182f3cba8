#pragma once

#include "engine/LevelMeasurer.h"
#include "ui/HousekeepingClock.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/Render3DManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace cmn
{
/** A gain fader over a peak meter: a horizontal slider whose value is a gain position in 0..1
    (dB = 20 ln(position) + 6), over one bar per audio channel (at most two) that is drawn on the
    editor's OpenGL thread. A 40 ms timer turns the peaks that a LevelMeasurer collects on the
    audio thread into bar lengths with a 3% per tick decay and a clip hold, and asks the render
    manager for a frame only when a bar moved or its clip mark came or went: a steady peak holds a
    still bar, and peaks below the bar's floor (silence) count as none. A meter at rest (a second
    without a peak or a move: empty bars, no clip mark) looks for peaks every 200 ms instead,
    until the first one comes (the editors' shared housekeeping clock, see HousekeepingClock).

    Message thread, except the bars' render3D/init3D/release3D, which run on the render thread and
    read only atomics and values fixed at construction. */
class LevelFader : public juce::Component,
                   public LevelMeasurer::Client,
                   public juce::Renderer3D
{
public:
    class LevelBar;
    class VolumeSlider;
    class UpdateTimer;

    static constexpr int updateIntervalMs = HousekeepingClock::busyIntervalMs;
    /** Ticks without a peak or a move after which a meter is at rest, and its tick while it is. */
    static constexpr int quietTicksBeforeRest = 25;
    static constexpr int restingIntervalMs = HousekeepingClock::restingIntervalMs;
    static constexpr float decayPerTick = 0.97f;
    static constexpr float clipGain = 0.98f;
    /** Bar lengths below this are empty: a falling bar drops to nothing there, and peaks below it
        (silence included) count as none. */
    static constexpr float floorGain = 0.01f;

    /** The render manager draws the bars (not owned; may be null, then the bars only paint their
        bevel). */
    explicit LevelFader (juce::Render3DManager* renderManager);
    ~LevelFader() override;

    /** Attaches a measurer (or detaches with null): the meter follows its channels from the next
        tick; without one there are no bars and the timer stops. */
    void setLevelMeasurer (LevelMeasurer::Ptr measurer);
    LevelMeasurer* getLevelMeasurer() const noexcept { return measurer.get(); }

    /** The timer's callback: consumes each channel's peak and moves the bars. */
    void updateMeters();
    /** No peak and no move for quietTicksBeforeRest ticks: the bars are empty, no clip mark. */
    bool isAtRest() const noexcept { return quietTicks >= quietTicksBeforeRest; }

    VolumeSlider& getSlider() const noexcept { return *slider; }
    int getNumBars() const noexcept { return (int) bars.size(); }
    LevelBar* getBar (int index) const noexcept;
    bool isUpdateTimerRunning() const;
    /** The tick's interval now: 40 ms, 200 ms while every running meter (and every other client of
        the housekeeping clock) rests, 0 when stopped. */
    int getUpdateIntervalMs() const;
    juce::Colour getBarBackgroundColour() const noexcept { return barBackgroundColour; }
    /** The colour behind the bars; bars take it when they are made, so set it before the first tick. */
    void setBarBackgroundColour (juce::Colour colour) noexcept { barBackgroundColour = colour; }

    void resized() override;
    /** The rectangle that bars and slider share; the whole fader here. */
    virtual juce::Rectangle<int> getBarsArea() const;

    // juce::Renderer3D: the fader itself draws nothing on the render thread.
    void init3D() override {}
    void render3D() override {}
    void release3D() override {}

protected:
    juce::Render3DManager* renderManager = nullptr;
    LevelMeasurer::Ptr measurer;
    bool horizontal = true;
    int maxBars = 2;
    juce::Colour barBackgroundColour { 0xff000000 };
    std::unique_ptr<VolumeSlider> slider;
    bool updateTimerRunning = false;
    std::unique_ptr<UpdateTimer> updateTimer;
    int quietTicks = 0;
    std::vector<std::unique_ptr<LevelBar>> bars;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelFader)
};

//==============================================================================
/** The gain slider: a thumb image over the bars, dB texts and a snap to 0 dB. */
class LevelFader::VolumeSlider : public juce::Slider,
                                 public SliderThumbImageSource
{
public:
    explicit VolumeSlider (bool horizontal = true);

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTextFromValue (double value) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;

    const juce::Image& getThumbImage() const override { return thumbImage; }
    /** Where the thumb is drawn for the current value. */
    juce::Rectangle<float> getThumbBounds();

    static juce::String textForPosition (double position);
    static double snapPosition (double position);

private:
    juce::Image thumbImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeSlider)
};

//==============================================================================
/** One channel's bar, drawn on the render thread. */
class LevelFader::LevelBar : public juce::Component,
                             public juce::Renderer3D
{
public:
    LevelBar (juce::Render3DManager* renderManager, LevelFader& fader);
    ~LevelBar() override;

    /** The red clip mark shows while the clip hold is above this. */
    static constexpr float clipMarkHold = 0.5f;

    float getShownLevel() const noexcept { return shown.load(); }
    float getClipHold() const noexcept { return clipHold.load(); }
    void setLevels (float shownLevel, float hold) noexcept
    {
        shown.store (shownLevel);
        clipHold.store (hold);
    }

    void paint (juce::Graphics&) override;
    void resized() override;

    void init3D() override;
    void render3D() override;
    void release3D() override;

private:
    juce::Render3DManager* renderManager;
    LevelFader& fader;
    const juce::Colour background;
    const juce::Image source;
    std::atomic<float> shown { 0.0f }, clipHold { 0.0f };
    std::atomic<int> width { 0 }, height { 0 };
    std::unique_ptr<juce::NvgImage> image;   // render thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelBar)
};

//==============================================================================
/** A fader's 40 ms tick, on the editors' shared housekeeping clock: every running fader of the
    process steps in the same timer callback, so an editor's meters wake the message thread once a
    tick; while every client of the clock is at rest it ticks every 200 ms. */
class LevelFader::UpdateTimer : private HousekeepingClock::Client
{
public:
    explicit UpdateTimer (LevelFader& f);
    ~UpdateTimer() override;

    void start();
    void stop();
    bool isRunning() const noexcept { return running; }
    /** The shared clock's interval now (0 when no client runs). */
    int getClockIntervalMs() const;

private:
    void tick() override { fader.updateMeters(); }
    bool isAtRest() const override { return fader.isAtRest(); }

    LevelFader& fader;
    bool running = false;
    juce::SharedResourcePointer<HousekeepingClock> clock;

    JUCE_DECLARE_NON_COPYABLE (UpdateTimer)
};
} // namespace cmn
