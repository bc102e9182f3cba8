#pragma once

#include "ui/FullClientDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace cmn
{
class PluginEditor;

/** The content of the "About" dialog: the product logo, the product name, the version with the
    plug-in format it runs in, the maker's notice and a link to the maker's web site. Shown inside
    the editor by its main menu; the dialog owns it and deletes it when it closes. 400 x 400,
    opaque. The link is its one control: the dialog opens with the focus ringed on it. Message
    thread only. */
class PluginAboutBox : public juce::Component,
                       public IDefaultFocusContent
{
public:
    /** The link to the maker's site. A click opens the address through the desktop launcher (an
        argument list, never a shell); hovering shows no tooltip. */
    class LinkButton : public juce::HyperlinkButton
    {
    public:
        LinkButton (const juce::String& text, const juce::String& address);

        const juce::String& getAddress() const noexcept { return address; }

        /** Called (message thread) when no browser could be started for the address. */
        std::function<void()> onOpenFailed;

    protected:
        void clicked() override;

    private:
        juce::String address;
    };

    /** Where paint draws each row, for the box's current size. */
    struct Rows
    {
        juce::Rectangle<int> logo, name, version, notice;
        float nameFontHeight = 0.0f;
    };

    explicit PluginAboutBox (PluginEditor& editor);
    ~PluginAboutBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Component* getDefaultFocusComponent() override { return &linkButton; }

    Rows getRows() const;
    const juce::Image& getLogo() const noexcept { return logo; }
    LinkButton& getLinkButton() noexcept { return linkButton; }

    /** "ver. 1.1.0" followed by the plug-in format in parentheses; nothing follows in the
        standalone application. */
    static juce::String versionText (juce::AudioProcessor::WrapperType wrapperType);

    /** The maker's web site: the site root the online settings name (a build setting). */
    static juce::String makerSiteAddress();

    /** What the user is told when the link cannot be opened: the address, to go there by hand. */
    static juce::String linkFailureText (const juce::String& address);

    /** The notice line naming the maker, and the link's text. */
    static const char* const noticeText;
    static const char* const linkText;

private:
    PluginEditor& editor;
    juce::Image logo;   // replaced by its 120 x 120 rescale at the first paint
    LinkButton linkButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAboutBox)
};
} // namespace cmn
