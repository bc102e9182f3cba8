#pragma once

// A processor with a plain editor for the deals tests: the deals window opens over the current
// processor's editor and the feed keeps the last shown set in its settings file.

#include "../engine/TestProcessor.h"
#include "../ui/UiTestSupport.h"
#include "online/PromotionInfo.h"
#include "ui/FullClientDialog.h"

#include <memory>
#include <string>

namespace quillet::test
{
struct PlainEditor : public juce::AudioProcessorEditor
{
    explicit PlainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (900, 760); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

struct EditorProcessor : public TestProcessor
{
    juce::AudioProcessorEditor* createEditor() override { return new PlainEditor (*this); }
};

/** A processor (the current one) with its editor open on the desktop. */
struct OpenEditor
{
    OpenEditor()
    {
        editor.reset (processor->createEditorIfNeeded());
        editor->setBounds (20, 20, 900, 760);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pumpUntil ([this] { return editor->isShowing(); });
    }

    ~OpenEditor()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (20);
        editor.reset();
        processor.reset();
    }

    cmn::FullClientDialog* findDialog() const
    {
        for (auto* c : editor->getChildren())
            if (auto* d = dynamic_cast<cmn::FullClientDialog*> (c))
                return d;
        return nullptr;
    }

    std::unique_ptr<EditorProcessor> processor = std::make_unique<EditorProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** A deal that is valid for years, with a 35 % discount. */
inline cmn::PromotionInfo::Deal validDeal (const juce::String& id, const juce::String& thumbUrl = {})
{
    cmn::PromotionInfo::Deal d;
    d.id = id;
    d.name = "Deal " + id;
    d.descr = "A description of " + id;
    d.until = "2999-12-31";
    d.regPrice = "$100.00";
    d.newPrice = "$65.00";
    d.thumbUrl = thumbUrl;
    d.buyUrl = "https://www.marvane.invalid/buy/" + id;
    d.infoUrl = "https://www.marvane.invalid/info/" + id;
    return d;
}

/** The deals document for a set of deal objects. */
inline std::string dealsDocument (const std::string& id, const std::string& dealObjects)
{
    return "{\"deals_id\": \"" + id + "\", \"deals_name\": \"Spring offers\", \"deals\": [" + dealObjects + "]}";
}

inline std::string dealObject (const std::string& id, const std::string& until = "2999-12-31", const std::string& thumbUrl = {})
{
    return "{\"id\": \"" + id + "\", \"name\": \"Deal " + id + "\", \"until\": \"" + until
           + "\", \"reg_price\": \"$100\", \"new_price\": \"$65\", \"buy_url\": \"https://www.marvane.invalid/buy\""
           + (thumbUrl.empty() ? "" : ", \"thumb_url\": \"" + thumbUrl + "\"") + "}";
}
} // namespace quillet::test
