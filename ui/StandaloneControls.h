#pragma once

#include <functional>

namespace cmn
{
/** The controls an editor shows only inside the standalone application: the main menu's
    "Audio/MIDI Settings..." and "Quit" entries and the toolbar's input-muted button.

    An editor that has them implements this interface. The standalone shell finds it on the editor
    it hosts (dynamic_cast) and drives it; in a plug-in nothing calls it, so the entries never
    appear and the button stays hidden. Message thread only. */
class StandaloneControls
{
public:
    virtual ~StandaloneControls() = default;

    /** What the standalone shell does for the editor's controls. */
    struct Actions
    {
        std::function<void()> showAudioSettings;   ///< the audio settings dialog over the editor
        std::function<void()> quit;                ///< save the state and quit the application
    };

    /** Called once, right after the shell has placed the editor in its window: add
        "Audio/MIDI Settings..." (running actions.showAudioSettings) before the main menu's entries
        and "Quit" (running actions.quit) after them. The actions stay valid while the editor lives. */
    virtual void addStandaloneMenuItems (const Actions& actions) = 0;

    /** Shows the toolbar's input-muted button while the audio input is muted against feedback,
        hides it otherwise (a click on it can open actions.showAudioSettings, where the user
        unmutes). Called with the current state right after addStandaloneMenuItems and on every
        change. */
    virtual void setInputMuted (bool muted) = 0;
};
} // namespace cmn
