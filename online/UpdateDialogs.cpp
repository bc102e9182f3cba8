/*
 * Builds the two update-check dialogs: a message shown inside the editor's overlay, and a separate
 * modal window that offers a newer version. The message dialog closes its host through
 * closeHostingFullClientDialog from a posted call. The offer dialog copies the download address
 * from the checker when it is built. Its OK button ends the modal window, then hands that copy to
 * the desktop launcher, whose failure callback shows a warning with the address. Both dialogs fill
 * their background with the shared look-and-feel's window colour.
 */
#include "online/UpdateDialogs.h"

#include "engine/ProductInfo.h"
#include "online/PluginLatestVersionChecker.h"
#include "platform/DesktopLauncher.h"
#include "ui/BinResManager.h"
#include "ui/FullClientDialog.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}
} // namespace

//==============================================================================
void VersionIsAppOfDateDialog::show (juce::Component* editor, const juce::String& text)
{
    if (editor == nullptr)
        return;

    showFullClientDialog (editor, PluginLatestVersionChecker::dialogTitle, new VersionIsAppOfDateDialog (text),
                          true, true, 0.25f);
}

VersionIsAppOfDateDialog::VersionIsAppOfDateDialog (const juce::String& text)
    : message (text)
{
    addAndMakeVisible (okButton);
    // The close is posted rather than done here, because closing the overlay can delete this
    // dialog and its button while the click is still being handled; the SafePointer turns null if
    // the dialog is already gone when the message runs.
    okButton.onClick = [this]
    {
        juce::Component::SafePointer<VersionIsAppOfDateDialog> self (this);
        juce::MessageManager::callAsync ([self]
        {
            if (self != nullptr)
                closeHostingFullClientDialog (self.getComponent());
        });
    };

    setSize (500, 200);
}

void VersionIsAppOfDateDialog::resized()
{
    // Lays the button out on an 11-column grid inside a 10-pixel margin. At 500x200, aw = 480, ah
    // = 180 and c = 43, so the button sits at x 182, y 166, 129 wide and 24 high on the bottom
    // edge.
    const int aw = juce::jmax (0, getWidth() - 20);
    const int ah = juce::jmax (0, getHeight() - 20);
    const int c = aw / 11;
    const int left = juce::jmin (aw, 4 * c);
    const int buttonHeight = juce::jmin (ah, 24);

    okButton.setBounds (10 + left, 10 + ah - buttonHeight, juce::jmin (aw - left, 3 * c), buttonHeight);
}

void VersionIsAppOfDateDialog::paint (juce::Graphics& g)
{
    auto& lf = palette();
    g.fillAll (lf.windowBackgroundColour);

    const int w = getWidth(), h = getHeight();
    const int aw = juce::jmax (0, w - 20);
    // The bottom 40 pixels are left for the button row: at 500x200, ah = 140 and the icon square s
    // = 140.
    const int ah = juce::jmax (0, h - juce::jmin (h, 40) - 20);
    const int s = juce::jmin (aw, ah);

    // A disc with a question mark cut out of it.
    const int k = ah / 6;
    // Inset by a sixth of ah on each side: k = 23 at 500x200 gives a 94x94 circle at (33, 33).
    const juce::Rectangle<float> iconArea ((float) (10 + k), (float) (10 + k),
                                           (float) juce::jmax (0, s - 2 * k), (float) juce::jmax (0, ah - 2 * k));
    if (! iconArea.isEmpty())
    {
        juce::Path icon;
        icon.addEllipse (iconArea);

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (lf.boldFont.withHeight (iconArea.getHeight() * 0.9f).boldened(), "?",
                              iconArea.getX(), iconArea.getY(), iconArea.getWidth(), iconArea.getHeight(),
                              juce::Justification::centred, 1000, 1.0f);
        glyphs.createPath (icon);
        // With even-odd filling, the glyph outline inside the disc becomes a hole instead of being
        // filled twice.
        icon.setUsingNonZeroWinding (false);

        g.setColour (juce::Colour (0xff00b0b9).withAlpha ((juce::uint8) 0x66));
        g.fillPath (icon);
    }

    g.setColour (lf.textColour);
    g.setFont (lf.regularFont);
    // The text starts right of the icon square. At 500x200 it fills x 150 to 490 and y 30 to 130,
    // with up to eight lines and no horizontal squashing.
    g.drawFittedText (message, 10 + s, 30, juce::jmax (0, aw - s), juce::jmax (0, ah - 40),
                      juce::Justification::centredLeft, 8, 1.0f);
}

//==============================================================================
juce::DialogWindow* PluginLatestVersionUserDialog::show (PluginLatestVersionChecker* checker, const juce::String& productName,
                                                        const juce::String& releaseNotes)
{
    if (checker == nullptr)
        return nullptr;

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = juce::String ("A new version of '_VER_' is available").replace ("_VER_", productName);
    options.dialogBackgroundColour = palette().windowBackgroundColour;
    // setOwned makes the window delete the dialog along with itself; launchAsync does not wait for
    // the user, so the returned pointer is the open window and not a choice.
    options.content.setOwned (new PluginLatestVersionUserDialog (checker, productName, releaseNotes));
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    return options.launchAsync();
}

// The address is copied once here, or left empty without a checker; the dialog never reads the
// checker after that.
PluginLatestVersionUserDialog::PluginLatestVersionUserDialog (PluginLatestVersionChecker* checker,
                                                              const juce::String& productName,
                                                              const juce::String& releaseNotes)
    : downloadUrl (checker != nullptr ? checker->getDownloadUrl() : juce::String())
{
    // Each label is created, styled as fixed top-left text, made visible and returned to the
    // member that owns it.
    auto makeLabel = [this] (const juce::String& name, const juce::String& text)
    {
        auto label = std::make_unique<juce::Label> (name, text);
        label->setFont (juce::Font (15.0f, juce::Font::plain));
        label->setJustificationType (juce::Justification::topLeft);
        label->setEditable (false, false, false);
        addAndMakeVisible (*label);
        return label;
    };

    contentLabel = makeLabel ("Content Label",
                              juce::String ("A new version of '_VER_' is available - would you like to download it?")
                                  .replace ("_VER_", productName));

    okButton = std::make_unique<juce::TextButton> ("OK Button");
    okButton->setButtonText ("OK");
    cancelButton = std::make_unique<juce::TextButton> ("Cancel Button");
    cancelButton->setButtonText ("Cancel");
    for (auto* button : { okButton.get(), cancelButton.get() })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    changeLogLabel = makeLabel ("Change Log Label", "Release Notes:");

    changeLog = std::make_unique<juce::TextEditor> ("Change Log");
    addAndMakeVisible (*changeLog);
    changeLog->setMultiLine (true);
    changeLog->setReturnKeyStartsNewLine (true);
    changeLog->setReadOnly (true);
    changeLog->setScrollbarsShown (true);
    changeLog->setCaretVisible (false);
    changeLog->setPopupMenuEnabled (false);
    // Read-only and without a caret or menu, the editor only shows the notes, with scroll bars
    // when they run long.
    changeLog->setText (releaseNotes, true);

    icon = BinResManager::getDrawableWithOpacity (ResId::newVersionIcon, 1.0f);

    setSize (518, 269);
}

PluginLatestVersionUserDialog::~PluginLatestVersionUserDialog()
{
    okButton->removeListener (this);
    cancelButton->removeListener (this);
}

void PluginLatestVersionUserDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    contentLabel->setBounds (88, 40, 397, 51);
    changeLogLabel->setBounds (22, 92, 341, 24);
    changeLog->setBounds (24, 112, 476, 102);
    // Labels and the notes editor sit at fixed places, and the buttons at fixed distances from the
    // bottom-right corner: at 518x269, OK is at (340, 232) and Cancel at (424, 232).
    okButton->setBounds (w - 178, h - 37, 70, 28);
    cancelButton->setBounds (w - 94, h - 37, 70, 28);
}

void PluginLatestVersionUserDialog::paint (juce::Graphics& g)
{
    auto& lf = palette();
    g.fillAll (lf.windowBackgroundColour);
    g.setColour (lf.textColour);

    if (icon != nullptr)
        icon->drawWithin (g, { 20.0f, 17.0f, 64.0f, 64.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
}

juce::String PluginLatestVersionUserDialog::downloadFailureText (const juce::String& address)
{
    return "The download page could not be opened: no web browser could be started.\n\n"
           "Its address is:\n" + address;
}

void PluginLatestVersionUserDialog::buttonClicked (juce::Button* button)
{
    // Nothing happens when the dialog is not inside a DialogWindow, since both buttons act by
    // ending that window's modal state: 1 for OK, 0 for Cancel.
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;

    if (button == okButton.get())
    {
        // The window (and this dialog with it) is deleted asynchronously; the address is copied
        // before anything else happens.
        const auto address = downloadUrl;
        window->exitModalState (1);
        // The callback captures the address by value, because this dialog may be deleted before
        // the callback runs.
        quillet::platform::DesktopLauncher::openWebAddress (address, [address]
        {
            // The dialog is gone by now: the warning stands on its own.
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::WarningIcon)
                                              .withTitle (product::name)
                                              .withMessage (downloadFailureText (address))
                                              .withButton ("OK"),
                                          nullptr);
        });
    }
    else if (button == cancelButton.get())
    {
        window->exitModalState (0);
    }
}
} // namespace cmn
