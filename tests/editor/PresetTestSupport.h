#pragma once

// A preset manager on a real product processor, in a presets folder of its own under a temporary
// home, with prompts that answer as the test says and a selector that records what it was told.

#include "TestSupport.h"
#include "engine/TestProcessor.h"

#include "editor/PluginPresetManager.h"
#include "engine/QuillProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace juce
{
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ " << strings.joinIntoString (", ") << " }";
}
} // namespace juce

namespace quillet::test
{
/** Answers the preset questions as set, and records every question and message. */
struct RecordingPrompts : cmn::PluginPresetManager::Prompts
{
    struct Message
    {
        juce::String title, text;
    };

    void askToReplace (const juce::String& title, const juce::String& message, std::function<void (bool)> answer) override
    {
        replaceQuestions.push_back ({ title, message });
        answer (replace);
    }

    void showWriteError (const juce::String& title, const juce::String& message) override
    {
        errors.push_back ({ title, message });
    }

    void showWarning (const juce::String& title, const juce::String& message) override
    {
        warnings.push_back ({ title, message });
    }

    void askToSaveChanges (cmn::PluginPresetManager&, bool saveAsNew, std::function<void (Answer)> answer) override
    {
        saveChangesQuestions.push_back (saveAsNew);
        answer (saveChanges);
    }

    void askPresetName (cmn::PluginPresetManager&, const juce::String& suggestedName,
                        std::function<void (const juce::String&)> save) override
    {
        suggestedNames.add (suggestedName);
        if (presetName.isNotEmpty())
            save (presetName);
    }

    void askToDelete (cmn::PluginPresetManager&, const juce::String& name, std::function<void()> confirm) override
    {
        deleteQuestions.add (name);
        if (confirmDelete)
            confirm();
    }

    // Answers.
    bool replace = false;
    Answer saveChanges = cancel;
    juce::String presetName; // empty: the name dialog is cancelled
    bool confirmDelete = false;

    // What was asked or shown.
    std::vector<Message> replaceQuestions, errors, warnings;
    std::vector<bool> saveChangesQuestions;
    juce::StringArray suggestedNames, deleteQuestions;
};

/** Records what the manager tells the selector. */
struct RecordingSelector : juce::Component, cmn::PluginPresetManager::Selector
{
    void presetListChanged (const juce::XmlElement&, const juce::String& uid) override
    {
        ++listChanges;
        listCurrentUid = uid;
    }

    void showCurrentPreset (int itemId, bool isModified) override
    {
        shownItemId = itemId;
        shownModified = isModified;
    }

    int listChanges = 0;
    juce::String listCurrentUid;
    int shownItemId = 0;
    bool shownModified = false;
};

/** Runs the message loop until the manager's list is complete; false when it is not within a
    minute. */
inline bool waitForPresetList (cmn::PluginPresetManager& manager)
{
    return pumpUntil ([&manager] { return manager.isListComplete(); }, 60000);
}

/** Writes text to a file, creating its folders. */
inline void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n")) << file.getFullPathName();
}

/** A preset file as another program might write it: the root, then attributes as given. */
inline void writePreset (const juce::File& file, const juce::String& attributes)
{
    writeText (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MV_Quillet " + attributes + "/>\n");
}

class PresetTest : public ::testing::Test
{
protected:
    /** Sets a parameter by ID to a real (denormalised) value. */
    void setParameter (const juce::String& id, float realValue)
    {
        auto* p = processor.parameterState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    float getParameter (const juce::String& id)
    {
        auto* p = processor.parameterState.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    /** Makes the manager (of a derived type when given) on the fixture's folder or another one,
        showing its presets in the recording selector or the one given. */
    template <typename Manager = cmn::PluginPresetManager>
    Manager& makeManager (const juce::File& folder, juce::Component* shownIn = nullptr)
    {
        manager.reset();
        auto made = std::make_unique<Manager> (processor, shownIn != nullptr ? shownIn : &selector, folder);
        auto& result = *made;
        manager = std::move (made);
        auto ownedPrompts = std::make_unique<RecordingPrompts>();
        prompts = ownedPrompts.get();
        manager->setPrompts (std::move (ownedPrompts));
        waitForList();
        return result;
    }

    template <typename Manager = cmn::PluginPresetManager>
    Manager& makeManager()
    {
        return makeManager<Manager> (presetsFolder);
    }

    /** Runs the message loop until the manager's list holds everything in the folder (it is
        read on a thread of its own). */
    void waitForList()
    {
        EXPECT_TRUE (waitForPresetList (*manager));
    }

    /** Runs the manager's pending re-check now, once its list is complete. */
    void check()
    {
        waitForList();
        manager->handleUpdateNowIfNeeded();
    }

    int itemIdOfName (const juce::String& name)
    {
        int found = 0;
        std::function<void (const juce::XmlElement&)> walk = [&] (const juce::XmlElement& parent)
        {
            for (auto* child : parent.getChildIterator())
            {
                if (child->getStringAttribute ("preset_name") == name && child->hasAttribute ("itemId"))
                    found = child->getIntAttribute ("itemId");
                else if (! child->hasAttribute ("uid"))
                    walk (*child);
            }
        };
        walk (manager->getPresetTree());
        return found;
    }

    cmn::PluginPresetManager::PresetInfo current()
    {
        cmn::PluginPresetManager::PresetInfo info;
        manager->findPresetByUid (processor.getPresetUid(), info);
        return info;
    }

    /** Files directly in a folder with the given wildcard. */
    static juce::StringArray fileNames (const juce::File& folder, const juce::String& wildcard = "*")
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, wildcard))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }

    ScopedTempHome home; // before the processor: its settings file goes there
    QuillProcessor processor;
    const juce::File presetsFolder = cmn::PluginProcessor::getPresetsFolder();
    const juce::File userFolder = presetsFolder.getChildFile ("User");
    RecordingSelector selector;
    std::unique_ptr<cmn::PluginPresetManager> manager;
    RecordingPrompts* prompts = nullptr;
};
} // namespace quillet::test
