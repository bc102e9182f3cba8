#include "standalone/StndlPluginApp.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "engine/PluginProcessor.h"
#include "engine/ProductInfo.h"
#include "ui/PluginLookAndFeel.h"

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace cmn
{
/** Held while this user runs the application: an exclusive lock on a file beside the settings
    file. The system drops it when the process ends, however it ends.

    The holder also listens on a local socket named after the lock file (in the abstract
    namespace, so nothing is left behind on disk), where a later start of the same user asks it to
    show its window. Connections from other users are ignored. */
class StndlPluginApp::InstanceLock
{
public:
    explicit InstanceLock (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        heldElsewhere = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0;

        // The lock file's path is this user's (and settings folder's) own; the user id keeps two
        // users whose homes share a path apart.
        const auto name = juce::String (product::name) + " instance " + juce::String::toHexString (file.getFullPathName().hashCode64())
                        + " " + juce::String ((int) ::getuid());
        address.sun_family = AF_UNIX;
        const auto length = juce::jmin ((size_t) name.getNumBytesAsUTF8(), sizeof (address.sun_path) - 1);
        std::memcpy (address.sun_path + 1, name.toRawUTF8(), length); // sun_path[0] == 0: abstract
        addressLength = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);
    }

    ~InstanceLock()
    {
        if (listener >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (listener);
            ::close (listener);
        }

        if (fd >= 0)
            ::close (fd);
    }

    /** True when another process of this user holds the lock. A lock file that cannot be made
        does not keep the application from running. */
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }

    /** The holder: from now on calls onRequest on the message thread whenever a later start of
        this user asks it to show its window. Nothing happens when the socket cannot be made. */
    void listen (std::function<void()> onRequest)
    {
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0)
            return;

        if (::bind (listener, (const sockaddr*) &address, addressLength) != 0 || ::listen (listener, 4) != 0)
        {
            ::close (listener);
            listener = -1;
            return;
        }

        juce::LinuxEventLoop::registerFdCallback (listener, [this, onRequest = std::move (onRequest)] (int)
        {
            for (int connection; (connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            {
                ucred peer {};
                socklen_t size = sizeof (peer);
                const bool sameUser = ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
                                   && peer.uid == ::getuid();
                ::close (connection);

                if (sameUser)
                    onRequest();
            }
        });
    }

    /** A later start: asks the holder to show its window. Returns whether it could be reached. */
    bool askHolderToShow() const
    {
        const int connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connection < 0)
            return false;

        const bool reached = ::connect (connection, (const sockaddr*) &address, addressLength) == 0;
        ::close (connection);
        return reached;
    }

private:
    int fd = -1, listener = -1;
    bool heldElsewhere = false;
    sockaddr_un address {};
    socklen_t addressLength = 0;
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
        // The running one comes back to the front (from the taskbar too) as this one says so.
        instanceLock->askHolderToShow();
        juce::AlertWindow::showAsync (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                                                               .withTitle (getApplicationName())
                                                               .withMessage (getApplicationName() + " is already running.")
                                                               .withButton ("OK"),
                                      [] (int) { juce::JUCEApplicationBase::quit(); });
        return;
    }

    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);

    instanceLock->listen ([this] { anotherInstanceStarted ({}); });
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
    if (mainWindow == nullptr)
        return;

    // A minimised window is shown again first: asking to bring it to the front alone leaves it
    // minimised under a window manager that does not restore a window it activates, or with none.
    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);

    mainWindow->toFront (true);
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
