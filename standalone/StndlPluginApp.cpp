#include "standalone/StndlPluginApp.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "engine/PluginProcessor.h"
#include "engine/ProductInfo.h"
#include "ui/PluginLookAndFeel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cmn
{
/** Held while this user runs the application: an exclusive lock on a file beside the settings
    file. The system drops it when the process ends, however it ends. */
class StndlPluginApp::InstanceLock
{
public:
    explicit InstanceLock (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        heldElsewhere = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    }

    ~InstanceLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    /** True when another process of this user holds the lock. A lock file that cannot be made
        does not keep the application from running. */
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }

private:
    int fd = -1;
    bool heldElsewhere = false;
};

namespace
{
    juce::String& commandLineStorage()
    {
        static juce::String commandLine;
        return commandLine;
    }
} // namespace

const juce::String& StndlPluginApp::getCommandLine()
{
    return commandLineStorage();
}

StndlPluginApp::StndlPluginApp()
    : appProperties (PluginProcessor::makeSettingsOptions ("_standalone", ".cfg"))
{
}

StndlPluginApp::~StndlPluginApp() = default;

const juce::String StndlPluginApp::getApplicationName()
{
    return product::name;
}

const juce::String StndlPluginApp::getApplicationVersion()
{
    return product::version;
}

StndlPluginFrameWnd* StndlPluginApp::createWindow()
{
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    return new StndlPluginFrameWnd (getApplicationName(), background, &appProperties, false);
}

void StndlPluginApp::initialise (const juce::String& commandLine)
{
    commandLineStorage() = commandLine;

    // Every window of the application, the alert below included, in the product's style.
    juce::LookAndFeel::setDefaultLookAndFeel (PluginLookAndFeel::getInstance());

    instanceLock = std::make_unique<InstanceLock> (appProperties.getFile().withFileExtension ("lock"));
    if (instanceLock->isHeldElsewhere())
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                                                               .withTitle (getApplicationName())
                                                               .withMessage (getApplicationName() + " is already running.")
                                                               .withButton ("OK"),
                                      [] (int) { juce::JUCEApplicationBase::quit(); });
        return;
    }

    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);
}

void StndlPluginApp::shutdown()
{
    // Also when the application ends without a quit request (Ctrl+C in a terminal).
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder().savePluginState();

    mainWindow = nullptr;
    appProperties.saveIfNeeded();
    instanceLock = nullptr;
}

void StndlPluginApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        if (auto* peer = mainWindow->getPeer())
            peer->toFront (true);
}

void StndlPluginApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder().savePluginState();

    // Open dialogs are dismissed first; their owners get a moment to close before the next try.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
            else
                juce::JUCEApplicationBase::quit();
        });
        return;
    }

    quit();
}
} // namespace cmn
