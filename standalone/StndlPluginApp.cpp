#include "standalone/StndlPluginApp.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "engine/PluginProcessor.h"
#include "engine/ProductInfo.h"
#include "ui/PluginLookAndFeel.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace cmn
{
/** Held while this user runs the application: an exclusive lock on a file beside the settings
    file. The system drops it when the process ends, however it ends.

    The holder also listens on a local socket where a later start of the same user asks it to show
    its window. The socket lives in a folder of the holder's own, made under a name nobody can
    guess (mkdtemp, mode 0700) in the user's runtime folder ($XDG_RUNTIME_DIR, when it is the
    user's own and private) or else in /tmp, and the holder writes the socket's path into the lock
    file, which only this user can read. Another user can neither take the place first nor listen
    there: a later start reaches only a listener of this user's, checks that the folder is this
    user's and private and that the listener runs as this user, and gives up after a short time
    whatever the other side does (no listener, one that never accepts, a holder whose message
    thread is stuck or stopped). */
class StndlPluginApp::InstanceLock
{
public:
    /** How long a later start waits in all for the holder to answer. */
    static constexpr int answerTimeoutMs = 2000;

    /** What a later start learnt from the holder. */
    enum class Answer { shown, noAnswer };

    explicit InstanceLock (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        heldElsewhere = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    }

    ~InstanceLock()
    {
        if (listener >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (listener);
            ::close (listener);
            ::unlink (socketPath.toRawUTF8());
            ::rmdir (socketFolder.toRawUTF8());
            if (fd >= 0)
                (void) ::ftruncate (fd, 0);
        }

        if (fd >= 0)
            ::close (fd);
    }

    /** True when another process of this user holds the lock. A lock file that cannot be made
        does not keep the application from running. */
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }

    /** The holder: from now on calls onRequest on the message thread whenever a later start of
        this user asks it to show its window, and answers it then. When the socket cannot be made
        the application runs on, and a later start cannot bring its window back; it says why on
        the standard error. */
    void listen (std::function<void()> onRequest)
    {
        if (fd < 0 || heldElsewhere)
            return;

        if (const auto problem = startListening(); problem.isNotEmpty())
        {
            juce::Logger::outputDebugString (juce::String (product::name) + ": a later start cannot bring this window back: " + problem);
            return;
        }

        juce::LinuxEventLoop::registerFdCallback (listener, [this, onRequest = std::move (onRequest)] (int)
        {
            for (int connection; (connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
            {
                if (isSameUser (connection))
                {
                    onRequest();
                    // The answer tells the later start that this message thread took the request.
                    const char shown = 1;
                    (void) ::send (connection, &shown, 1, MSG_NOSIGNAL);
                }
                ::close (connection);
            }
        });
    }

    /** A later start: asks the holder to show its window and waits at most answerTimeoutMs for
        its answer. Never reaches a socket of another user's. */
    Answer askHolderToShow() const
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds (answerTimeoutMs);
        const std::function<int()> remainingMs = [deadline]
        {
            const auto left = (juce::int64) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            return (int) juce::jlimit ((juce::int64) 0, (juce::int64) answerTimeoutMs, left);
        };

        // The holder writes its socket's path moments after it takes the lock; until then, and
        // while it has not started listening yet, the path is missing or refuses.
        for (;;)
        {
            const auto result = tryAskHolder (remainingMs);
            if (result != Attempt::notListening || remainingMs() == 0)
                return result == Attempt::shown ? Answer::shown : Answer::noAnswer;
            juce::Thread::sleep (juce::jmin (20, remainingMs()));
        }
    }

private:
    enum class Attempt { shown, notListening, noAnswer };

    static constexpr const char* folderPrefix = "mv-quillet-";
    static constexpr const char* socketName = "/socket";

    static bool isSameUser (int connection)
    {
        ucred peer {};
        socklen_t size = sizeof (peer);
        return ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof (peer) && peer.uid == ::getuid();
    }

    /** A folder that is this user's alone: a real folder (not a link), owned by this user, that
        no one else may enter or change. */
    static bool isPrivateFolder (const juce::String& path)
    {
        struct stat info {};
        return path.startsWithChar ('/') && ::lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
    }

    static bool makeAddress (const juce::String& path, sockaddr_un& address, socklen_t& length)
    {
        const auto bytes = (size_t) path.getNumBytesAsUTF8();
        if (bytes == 0 || bytes >= sizeof (address.sun_path))
            return false;
        address = {};
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.toRawUTF8(), bytes);
        length = (socklen_t) (offsetof (sockaddr_un, sun_path) + bytes + 1);
        return true;
    }

    /** Makes the private folder and the socket in it and writes its path into the lock file;
        returns what went wrong, or nothing. */
    juce::String startListening()
    {
        // What a holder that ended without tidying up (killed) left: its folder, when it is ours.
        if (const auto left = readSocketPath(); left.isNotEmpty())
        {
            const auto folder = left.upToLastOccurrenceOf ("/", false, false);
            if (left == folder + socketName && folder.fromLastOccurrenceOf ("/", false, false).startsWith (folderPrefix)
                && isPrivateFolder (folder))
            {
                ::unlink (left.toRawUTF8());
                ::rmdir (folder.toRawUTF8());
            }
        }

        // The runtime folder when it is private and short enough for a socket's path to fit.
        const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        const auto longestPath = runtime + "/" + folderPrefix + "XXXXXX" + socketName;
        const auto parent = isPrivateFolder (runtime) && (size_t) longestPath.getNumBytesAsUTF8() < sizeof (sockaddr_un::sun_path)
                              ? runtime : juce::String ("/tmp");

        juce::HeapBlock<char> folderName;
        const auto pattern = parent + "/" + folderPrefix + "XXXXXX";
        folderName.calloc ((size_t) pattern.getNumBytesAsUTF8() + 1);
        std::memcpy (folderName.get(), pattern.toRawUTF8(), (size_t) pattern.getNumBytesAsUTF8());
        if (::mkdtemp (folderName.get()) == nullptr)
            return "no private folder in " + parent + " (" + juce::String (std::strerror (errno)) + ")";
        socketFolder = folderName.get();
        socketPath = socketFolder + socketName;

        sockaddr_un address {};
        socklen_t addressLength = 0;
        juce::String problem;
        if (! makeAddress (socketPath, address, addressLength))
            problem = "the path " + socketPath + " is too long";
        else if ((listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) < 0
                 || ::bind (listener, (const sockaddr*) &address, addressLength) != 0
                 || ::listen (listener, 8) != 0)
            problem = "no socket at " + socketPath + " (" + juce::String (std::strerror (errno)) + ")";
        else if (::ftruncate (fd, 0) != 0
                 || ::pwrite (fd, socketPath.toRawUTF8(), socketPath.getNumBytesAsUTF8(), 0) != (ssize_t) socketPath.getNumBytesAsUTF8())
            problem = "the lock file cannot be written (" + juce::String (std::strerror (errno)) + ")";

        if (problem.isNotEmpty())
        {
            if (listener >= 0)
                ::close (listener);
            listener = -1;
            ::unlink (socketPath.toRawUTF8());
            ::rmdir (socketFolder.toRawUTF8());
        }
        return problem;
    }

    /** The socket path the lock file holds (empty when none or unreadable). */
    juce::String readSocketPath() const
    {
        char text[sizeof (sockaddr_un::sun_path)] {};
        const auto read = ::pread (fd, text, sizeof (text) - 1, 0);
        return juce::String::fromUTF8 (text, (int) juce::jmax ((ssize_t) 0, read));
    }

    /** One try at the socket the lock file names. */
    Attempt tryAskHolder (const std::function<int()>& remainingMs) const
    {
        const auto path = readSocketPath();

        sockaddr_un address {};
        socklen_t addressLength = 0;
        if (! isPrivateFolder (path.upToLastOccurrenceOf ("/", false, false)) || ! makeAddress (path, address, addressLength))
            return Attempt::notListening;

        const int connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connection < 0)
            return Attempt::noAnswer;

        // A connect to a local socket whose queue is full waits for room; the send time-out
        // bounds that wait (it is all the time left).
        const int waitMs = juce::jmax (1, remainingMs());
        const timeval wait { waitMs / 1000, (waitMs % 1000) * 1000 };
        ::setsockopt (connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof (wait));

        auto result = Attempt::noAnswer;
        if (::connect (connection, (const sockaddr*) &address, addressLength) != 0)
        {
            if (errno == ECONNREFUSED || errno == ENOENT)
                result = Attempt::notListening;
        }
        else if (isSameUser (connection))
        {
            // The holder answers from its message thread once it has shown its window.
            pollfd answer { connection, POLLIN, 0 };
            char shown = 0;
            if (::poll (&answer, 1, remainingMs()) == 1 && ::recv (connection, &shown, 1, MSG_DONTWAIT) == 1 && shown == 1)
                result = Attempt::shown;
        }

        ::close (connection);
        return result;
    }

    int fd = -1, listener = -1;
    bool heldElsewhere = false;
    juce::String socketFolder, socketPath;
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
        // The running one comes back to the front (from the taskbar too) as this one says so. One
        // that does not answer in time (stopped, or busy for long) is left alone.
        const bool shown = instanceLock->askHolderToShow() == InstanceLock::Answer::shown;
        const auto message = getApplicationName() + (shown ? " is already running." : " is already running but does not answer.");
        juce::AlertWindow::showAsync (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                                                               .withTitle (getApplicationName())
                                                               .withMessage (message)
                                                               .withButton ("OK"),
                                      [] (int) { juce::JUCEApplicationBase::quit(); });
        return;
    }

    // Listening first: a later start that comes while the window is being made waits in the
    // socket's queue until the message loop runs.
    instanceLock->listen ([this] { anotherInstanceStarted ({}); });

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
