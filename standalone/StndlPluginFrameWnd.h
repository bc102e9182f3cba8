#pragma once

#include "standalone/StndlPluginHolder.h"
#include "ui/KeyboardFocusIndicator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
class StndlPluginClientWnd;

/** The standalone application's main window: a document window whose title bar carries an
    "Options" button (audio settings, state files, reset), owning the holder and showing a
    StndlPluginClientWnd as its content. It comes back where it was last closed ("posX", "posY" in
    the holder's settings). Message thread only. */
class StndlPluginFrameWnd : public juce::DocumentWindow,
                            private juce::Button::Listener
{
public:
    /** Window position keys in the holder's settings; -100 means centred. */
    static constexpr const char* posXKey = "posX";
    static constexpr const char* posYKey = "posY";

    /** Options-menu item ids. */
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetStateItem = 4
    };

    StndlPluginFrameWnd (const juce::String& title, juce::Colour backgroundColour,
                         juce::PropertySet* settingsToUse, bool takeOwnershipOfSettings,
                         const juce::String& preferredDefaultDeviceName = {},
                         const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions = nullptr,
                         const juce::Array<StndlPluginHolder::PluginInOuts>& channels = {},
                         bool autoOpenMidiDevices = false,
                         StndlPluginHolder::Factories factories = {});

    ~StndlPluginFrameWnd() override;

    StndlPluginHolder& getPluginHolder() noexcept { return *pluginHolder; }
    StndlPluginClientWnd* getClientWindow() const;
    juce::TextButton& getOptionsButton() noexcept { return optionsButton; }

    /** Stops the processor, replaces it with a new one at its defaults (forgetting the saved state)
        and shows a new client window for it. */
    void resetToDefaultState();

    /** What a choice in the options menu does. */
    void handleMenuResult (int result);

    /** Saves the processor state and quits the application. */
    void closeButtonPressed() override;

    /** How the window quits the application; JUCEApplicationBase::quit unless replaced. */
    std::function<void()> quitApplication;

    void resized() override;

private:
    void buttonClicked (juce::Button*) override;
    void placeWindow();

    juce::TextButton optionsButton;
    std::unique_ptr<StndlPluginHolder> pluginHolder;
    juce::SharedResourcePointer<KeyboardFocusIndicator> focusIndicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginFrameWnd)
};
} // namespace cmn
