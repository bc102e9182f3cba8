#include "standalone/StndlPluginFrameWnd.h"
#include "standalone/StndlPluginClientWnd.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
StndlPluginFrameWnd::StndlPluginFrameWnd (const juce::String& title, juce::Colour backgroundColour,
                                          juce::PropertySet* settingsToUse, bool takeOwnershipOfSettings,
                                          const juce::String& preferredDefaultDeviceName,
                                          const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                          const juce::Array<StndlPluginHolder::PluginInOuts>& channels,
                                          bool autoOpenMidiDevices,
                                          StndlPluginHolder::Factories factories)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      quitApplication ([] { juce::JUCEApplicationBase::quit(); }),
      optionsButton ("Options")
{
    // The window draws its own title bar: the options button lives in it, and a native title bar
    // would leave it no room.
    setUsingNativeTitleBar (false);

    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.addListener (this);
    optionsButton.setTriggeredOnMouseDown (true);

    pluginHolder = std::make_unique<StndlPluginHolder> (settingsToUse, takeOwnershipOfSettings, preferredDefaultDeviceName,
                                                        preferredSetupOptions, channels, autoOpenMidiDevices,
                                                        std::move (factories));

    juce::LookAndFeel::setDefaultLookAndFeel (PluginLookAndFeel::getInstance());
    setContentOwned (new StndlPluginClientWnd (*this), true);
    focusIndicator->attachTo (*this);

    placeWindow();
}

StndlPluginFrameWnd::~StndlPluginFrameWnd()
{
    focusIndicator->detachFrom (*this);

    if (auto* settings = pluginHolder->getSettings())
    {
        settings->setValue (posXKey, getX());
        settings->setValue (posYKey, getY());
    }

    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

void StndlPluginFrameWnd::placeWindow()
{
    auto* settings = pluginHolder->getSettings();
    const int x = settings != nullptr ? settings->getIntValue (posXKey, -100) : -100;
    const int y = settings != nullptr ? settings->getIntValue (posYKey, -100) : -100;
    const bool stored = settings != nullptr && settings->containsKey (posXKey) && settings->containsKey (posYKey);

    if (! stored || x == -100 || y == -100)
    {
        centreWithSize (getWidth(), getHeight());
        return;
    }

    // Kept inside the usable area of the display nearest the stored point, so a window closed on
    // a display that is gone now does not open out of reach.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint ({ x, y }))
    {
        const auto area = display->userArea;
        setTopLeftPosition (juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - getWidth()), x),
                            juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - getHeight()), y));
        return;
    }

    setTopLeftPosition (x, y);
}

StndlPluginClientWnd* StndlPluginFrameWnd::getClientWindow() const
{
    return dynamic_cast<StndlPluginClientWnd*> (getContentComponent());
}

//==============================================================================
void StndlPluginFrameWnd::resetToDefaultState()
{
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder->deletePlugin();

    if (auto* settings = pluginHolder->getSettings())
        settings->removeValue (StndlPluginHolder::filterStateKey);

    pluginHolder->createPlugin();

    juce::LookAndFeel::setDefaultLookAndFeel (PluginLookAndFeel::getInstance());
    setContentOwned (new StndlPluginClientWnd (*this), true);

    pluginHolder->startPlaying();
}

void StndlPluginFrameWnd::closeButtonPressed()
{
    pluginHolder->savePluginState();

    if (quitApplication)
        quitApplication();
}

void StndlPluginFrameWnd::resized()
{
    // Whatever size the window is given is its size: the user's, or the window manager's (a
    // maximised window, a tile, below the published minimum if a tiling layout must). The editor
    // follows within its own limits and is clipped below its minimum; answering a size with
    // another one would start a fight with a tiling window manager that lasts as long as the tile.
    juce::DocumentWindow::resized();

    const auto titleBar = getTitleBarArea();
    optionsButton.setBounds (titleBar.getX() + 6, titleBar.getY() + 3, 64, juce::jmax (0, titleBar.getHeight() - 6));
}

//==============================================================================
void StndlPluginFrameWnd::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (saveStateItem, "Save current state...");
    menu.addItem (loadStateItem, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (resetStateItem, "Reset to default state");

    const juce::Component::SafePointer<StndlPluginFrameWnd> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->handleMenuResult (result);
                        });
}

void StndlPluginFrameWnd::handleMenuResult (int result)
{
    switch (result)
    {
        case audioSettingsItem:
            if (auto* client = getClientWindow())
                client->showAudioSettingsDialog();
            break;
        case saveStateItem:  pluginHolder->askUserToSaveState(); break;
        case loadStateItem:  pluginHolder->askUserToLoadState(); break;
        case resetStateItem: resetToDefaultState(); break;
        default: break;
    }
}
} // namespace cmn
