// The preset operations of the built plug-in, driven from outside as a user drives them: its
// editor open in a host window, the toolbar and dialogs clicked and names typed through the X
// server with xdotool, the files on disk changed by hand in between. Only the disk
// tells what happened: which file each Save As, Save and Delete wrote or deleted. The editor's
// positions are those of its default size (1024 x 800) at the screen's corner; which dialog is
// open is told by the colours of its title bar and buttons, read from the screen.
#include "HostedQuillet.h"
#include "TempFolder.h"
#include "XInput.h"

#include <chrono>
#include <map>

#include <dlfcn.h>
#include <sys/stat.h>

namespace
{
using namespace quillet::test;

// Where the user clicks, in the editor at its default size.
constexpr int saveX = 68, saveAsX = 111, deleteX = 715, toolbarY = 15;
constexpr int nameFieldX = 512, nameFieldY = 393;          // the name dialog's text field
constexpr int deleteOkX = 422, deleteOkY = 468;            // the delete question's Ok
constexpr int titleBarX = 400, titleBarY = 298;            // a dialog's title bar, either dialog
constexpr int buttonGapX = 540, buttonGapY = 468;          // between the name dialog's buttons; the
                                                           // delete question's Cancel
const juce::String dialogColour = "#17212B", backgroundColour = "#0E1621";

/** Reads single pixels of the display's root window through Xlib, loaded as XvfbSession loads it. */
class ScreenReader
{
public:
    ScreenReader()
    {
        if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        {
            openDisplay = reinterpret_cast<void* (*) (const char*)> (::dlsym (x11, "XOpenDisplay"));
            rootWindow = reinterpret_cast<unsigned long (*) (void*)> (::dlsym (x11, "XDefaultRootWindow"));
            getImage = reinterpret_cast<void* (*) (void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int)> (::dlsym (x11, "XGetImage"));
            getPixel = reinterpret_cast<unsigned long (*) (void*, int, int)> (::dlsym (x11, "XGetPixel"));
            destroyImage = reinterpret_cast<int (*) (void*)> (::dlsym (x11, "XDestroyImage"));
            if (openDisplay != nullptr && rootWindow != nullptr && getImage != nullptr && getPixel != nullptr && destroyImage != nullptr)
                display = openDisplay (nullptr);
        }
    }

    /** "#RRGGBB" (a 24-bit true-colour screen), or empty. */
    juce::String pixel (int x, int y) const
    {
        if (display == nullptr)
            return {};

        constexpr int zPixmap = 2;
        void* image = getImage (display, rootWindow (display), x, y, 1, 1, ~0ul, zPixmap);
        if (image == nullptr)
            return {};

        const auto value = getPixel (image, 0, 0);
        destroyImage (image);
        return "#" + juce::String::toHexString ((int) (value & 0xffffff)).paddedLeft ('0', 6).toUpperCase();
    }

private:
    void* (*openDisplay) (const char*) = nullptr;
    unsigned long (*rootWindow) (void*) = nullptr;
    void* (*getImage) (void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    unsigned long (*getPixel) (void*, int, int) = nullptr;
    int (*destroyImage) (void*) = nullptr;
    void* display = nullptr;
};

class PluginPresetHost : public HostedQuilletEditorTest
{
protected:
    void SetUp() override
    {
        HostedQuilletEditorTest::SetUp();
        if (! IsSkipped() && ! HasFatalFailure())
            ASSERT_GT (prepare (48000.0, 512), 0);
    }

    void TearDown() override
    {
        window.reset();
        HostedQuilletEditorTest::TearDown();
    }

    void showEditor()
    {
        window = openEditor();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpUntil ([] { return pixel (titleBarX, titleBarY) == backgroundColour; }, 10000)) << "the editor shows";
    }

    /** showEditor, telling how long the editor took to show with what lies among the presets. */
    void showEditorTimed (const char* amongThePresets)
    {
        const auto start = std::chrono::steady_clock::now();
        showEditor();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::cout << "editor shown in " << took.count() << " ms with " << amongThePresets << " among the presets\n";
    }

    void reopenEditor()
    {
        window.reset();
        pumpFor (100);
        showEditor();
    }

    /** The colour of a pixel of the screen, "#RRGGBB", read from the X server. */
    static juce::String pixel (int x, int y)
    {
        static const ScreenReader screen;
        return screen.pixel (x, y);
    }

    static bool nameDialogOpen() { return pixel (titleBarX, titleBarY) == dialogColour && pixel (buttonGapX, buttonGapY) == backgroundColour; }
    static bool deleteDialogOpen() { return pixel (titleBarX, titleBarY) == dialogColour && pixel (buttonGapX, buttonGapY) != backgroundColour; }
    static bool noDialogOpen() { return pixel (titleBarX, titleBarY) == backgroundColour; }

    /** Save As on the toolbar once the last dialog has gone; clicked again, as a user would, when
        a loaded machine lost the click. */
    static bool openNameDialog()
    {
        if (! pumpUntil (noDialogOpen, 10000))
            return false;
        for (int attempt = 0; attempt < 3; ++attempt)
            if (XInput::click ({ saveAsX, toolbarY }) && pumpUntil (nameDialogOpen, 5000))
                return true;
        return false;
    }

    /** Save As on the toolbar, the name typed over the suggestion, Return. */
    void saveAs (const juce::String& name)
    {
        ASSERT_TRUE (openNameDialog()) << "the name dialog opens";
        ASSERT_TRUE (XInput::xdotool ({ "mousemove", juce::String (nameFieldX), juce::String (nameFieldY), "click", "1",
                                "key", "ctrl+a", "type", "--delay", "20", name }));   // type takes the rest
        ASSERT_TRUE (XInput::key ("Return"));
    }

    /** A change to the sound from the host, then Save on the toolbar; the file must change. */
    void save (const juce::File& expected)
    {
        const auto before = expected.loadFileAsString();
        setReal (bassParam, ++edits % 2 == 0 ? 40.0f : -40.0f);
        run (sine (2, 512, 48000.0, 440.0), 512);   // a block delivers the change, as a host's does
        pumpFor (200);
        ASSERT_TRUE (XInput::click ({ saveX, toolbarY }));
        EXPECT_TRUE (pumpUntil ([&] { return expected.loadFileAsString() != before; }, 10000)) << expected.getFullPathName();
    }

    /** Delete on the toolbar, Ok in the question; the file must go. */
    void remove (const juce::File& expected)
    {
        ASSERT_TRUE (XInput::click ({ deleteX, toolbarY }));
        ASSERT_TRUE (pumpUntil (deleteDialogOpen, 10000)) << "the delete question opens";
        ASSERT_TRUE (XInput::click ({ deleteOkX, deleteOkY }));
        EXPECT_TRUE (pumpUntil ([&] { return ! expected.exists(); }, 10000)) << expected.getFullPathName();
    }

    static bool appears (const juce::File& file) { return pumpUntil ([&] { return file.existsAsFile(); }, 10000); }

    /** Save As under name (the file must appear), Save (it must change) and Delete (it must go). */
    void saveAsSaveAndDelete (const juce::String& name, const juce::File& file)
    {
        saveAs (name);
        ASSERT_TRUE (appears (file));
        save (file);
        remove (file);
        pumpFor (200);
    }

    /** Every file below the home folder (the settings file aside) with its content. */
    std::map<juce::String, juce::String> snapshot() const
    {
        std::map<juce::String, juce::String> files;
        for (const auto& f : home.dir.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        {
            struct stat status;   // regular files only: a FIFO or a device is never read
            if (! f.isAChildOf (home.dir.getChildFile (".config")) && ::lstat (f.getFullPathName().toRawUTF8(), &status) == 0
                && S_ISREG (status.st_mode))
                files[f.getRelativePathFrom (home.dir)] = f.loadFileAsString();
        }
        return files;
    }

    /** What changed on disk since the snapshot, a line each: "+path" for a file written,
        "-path" for one deleted. */
    juce::String changesSince (const std::map<juce::String, juce::String>& before) const
    {
        const auto after = snapshot();
        juce::StringArray changes;
        for (const auto& [path, content] : after)
            if (const auto was = before.find (path); was == before.end() || was->second != content)
                changes.add ("+" + path);
        for (const auto& [path, content] : before)
            if (after.count (path) == 0)
                changes.add ("-" + path);
        changes.sort (false);
        return changes.joinIntoString ("\n");
    }

    ScopedTempHome home;   // made before the plug-in is loaded: its presets go there
    const juce::File presets = home.dir.getChildFile ("Documents/Marvane/Plugin_Presets/MV_Quillet");
    const juce::File user = presets.getChildFile ("User");
    std::unique_ptr<juce::AudioProcessorEditor> window;
    int edits = 0;
};

const juce::String userPath = "Documents/Marvane/Plugin_Presets/MV_Quillet/User/";

TEST_P (PluginPresetHost, SaveAsSaveAndDeleteReachOnlyTheChosenFile)
{
    showEditor();

    // A preset renamed in a file manager, then saved again under its old name.
    saveAs ("Lead");
    ASSERT_TRUE (appears (user.getChildFile ("Lead.sp_preset")));
    ASSERT_TRUE (user.getChildFile ("Lead.sp_preset").moveFileTo (user.getChildFile ("Lead old.sp_preset")));
    auto before = snapshot();
    saveAsSaveAndDelete ("Lead", user.getChildFile ("Lead.sp_preset"));
    EXPECT_EQ (changesSince (before), "") << "Lead was written, saved and deleted; Lead old untouched";

    // A backup copy of User inside the presets folder, and a copy renamed inside User, found
    // when the editor opens again.
    saveAs ("Mine");
    ASSERT_TRUE (appears (user.getChildFile ("Mine.sp_preset")));
    ASSERT_TRUE (user.copyDirectoryTo (presets.getChildFile ("Backup")));
    ASSERT_TRUE (user.getChildFile ("Mine.sp_preset").copyFileTo (user.getChildFile ("Mine variant.sp_preset")));
    reopenEditor();
    before = snapshot();
    save (user.getChildFile ("Mine.sp_preset"));
    EXPECT_EQ (changesSince (before), "+" + userPath + "Mine.sp_preset");
    before = snapshot();
    remove (user.getChildFile ("Mine.sp_preset"));
    pumpFor (200);
    EXPECT_EQ (changesSince (before), "-" + userPath + "Mine.sp_preset");
}

TEST_P (PluginPresetHost, NamesBecomeVisibleFilesInsideUser)
{
    showEditor();
    const auto before = snapshot();

    // (Letters outside the keyboard's map are left to the tests in the editor's own process:
    // xdotool types them by remapping a key for each, and loses some when the plug-in is slow.)
    const struct { const char* entered; const char* file; } cases[] = {
        { "~Pad", "~Pad.sp_preset" },
        { "Bass/~Sub", "Bass/~Sub.sp_preset" },
        { "~", "~.sp_preset" },
        { ".hidden", "hidden.sp_preset" },
        { "...", "My Preset.sp_preset" },
    };
    juce::StringArray expected;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entered);
        saveAs (c.entered);
        EXPECT_TRUE (appears (juce::File (user.getFullPathName() + "/" + c.file)));
        expected.add ("+" + userPath + c.file);
    }

    // A blank name is refused: the dialog stays open until Escape.
    ASSERT_TRUE (openNameDialog());
    ASSERT_TRUE (XInput::xdotool ({ "mousemove", juce::String (nameFieldX), juce::String (nameFieldY), "click", "1",
                            "key", "ctrl+a", "space", "Return" }));
    pumpFor (300);
    EXPECT_TRUE (nameDialogOpen());
    ASSERT_TRUE (XInput::key ("Escape"));
    EXPECT_TRUE (pumpUntil (noDialogOpen, 10000));

    expected.sort (false);
    EXPECT_EQ (changesSince (before), expected.joinIntoString ("\n")) << "nothing else, in the home folder or elsewhere";
}

TEST_P (PluginPresetHost, LinkedFoldersAreListedAndLoopsEndAndHugeFilesAreSkipped)
{
    // User is a link to a synced folder that holds a link back to itself; a file of 9.5 MB with
    // 800 000 attributes lies in the presets folder.
    const auto synced = home.dir.getChildFile ("sync/User");
    ASSERT_TRUE (synced.createDirectory());
    ASSERT_TRUE (presets.createDirectory());
    ASSERT_TRUE (synced.createSymbolicLink (user, true));
    ASSERT_TRUE (synced.createSymbolicLink (synced.getChildFile ("Again"), true));
    {
        juce::FileOutputStream out (presets.getChildFile ("Huge.sp_preset"));
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MV_Quillet";
        for (int i = 0; i < 800000; ++i)
            out << " a" << juce::String::toHexString (i) << "=\"\"";
        out << "/>\n";
    }

    showEditorTimed ("a 9.5 MB file");
    const auto before = snapshot();
    saveAsSaveAndDelete ("New", synced.getChildFile ("New.sp_preset"));
    EXPECT_EQ (changesSince (before), "") << "New was written into the synced folder, saved and deleted";
}

TEST_P (PluginPresetHost, FifosDevicesAndALinkToUsrNeitherHangNorStallTheEditor)
{
    // A FIFO and a link to a device named like presets, and User/Library linked to /usr.
    ASSERT_TRUE (user.createDirectory());
    ASSERT_EQ (::mkfifo (user.getChildFile ("Fifo.sp_preset").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::mkfifo (presets.getChildFile ("Pipe.sp_preset").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (user.getChildFile ("Zero.sp_preset"), true));
    ASSERT_TRUE (juce::File ("/usr").createSymbolicLink (user.getChildFile ("Library"), true));

    showEditorTimed ("a FIFO, /dev/zero and /usr");
    const auto before = snapshot();
    saveAsSaveAndDelete ("New", user.getChildFile ("New.sp_preset"));
    EXPECT_EQ (changesSince (before), "") << "New was written, saved and deleted, and nothing else";
}

// The two builds carry the same preset code; the VST 3 one stands for both (the VST 2.4 one passes
// the same steps, at some seconds more of the test run).
INSTANTIATE_TEST_SUITE_P (Formats, PluginPresetHost, testing::Values (Format::vst3), formatName);
} // namespace
