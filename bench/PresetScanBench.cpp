// What one preset file of the largest size the scan accepts costs the editor's message thread:
// the whole rebuild of the preset list (read, check, parse, copy, uids, sort) of a folder that
// holds only that file, and one modified-mark check with it as the current preset. Each file is
// a worst case of its kind at the given size:
//   attributes  as many short attributes as fit (every lookup walks them all)
//   elements    as many empty child elements as fit
//   references  one attribute value made of "&amp;" references
//   text        one attribute value of plain text
// BM_PresetScan/<kind>/<KiB> and BM_PresetCheck/<kind>/<KiB>, at 16 KiB, at the cap (64 KiB) and
// just above it, where the file is no preset and the label says "presets 1".
// BM_PresetScanLinkedTree: the rebuild of a folder whose User/Library is a link to /usr, which the
// scan budget bounds; the label counts the presets listed (the user's one among them).
#include "editor/PluginPresetManager.h"
#include "engine/QuillProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
enum Kind { attributes, elements, references, text };
const char* const kindNames[] = { "attributes", "elements", "references", "text" };

juce::String worstCase (Kind kind, int bytes)
{
    juce::String body;
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    switch (kind)
    {
        case attributes:
            out << "<MV_Quillet";
            for (int i = 0; (int) out.getDataSize() + 16 < bytes; ++i)
                out << " a" << juce::String::toHexString (i) << "=\"\"";
            out << "/>";
            break;

        case elements:
            out << "<MV_Quillet>";
            while ((int) out.getDataSize() + 20 < bytes)
                out << "<a/>";
            out << "</MV_Quillet>";
            break;

        case references:
        case text:
            out << "<MV_Quillet preset_name=\"";
            while ((int) out.getDataSize() + 10 < bytes)
                out << (kind == references ? "&amp;" : "abcde");
            out << "\"/>";
            break;
    }
    return out.toString();
}

/** A presets folder holding one worst-case file, and a manager on it. */
struct OneFileFolder
{
    OneFileFolder (Kind kind, int kib)
    {
        folder.createDirectory();
        folder.getChildFile ("User/Big.sp_preset").create();
        folder.getChildFile ("User/Big.sp_preset").replaceWithText (worstCase (kind, kib * 1024), false, false, "\n");
        manager = std::make_unique<cmn::PluginPresetManager> (processor, nullptr, folder);
    }

    ~OneFileFolder()
    {
        manager.reset();
        folder.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    juce::File folder = juce::File::createTempFile ("presets");
    std::unique_ptr<cmn::PluginPresetManager> manager;
};

void BM_PresetScan (benchmark::State& state)
{
    OneFileFolder f ((Kind) state.range (0), (int) state.range (1));
    for (auto _ : state)
        f.manager->rebuildPresetList();

    state.SetLabel (juce::String (kindNames[state.range (0)]).toStdString() + ", presets "
                    + std::to_string (f.manager->getPresetCount()));
}

void BM_PresetCheck (benchmark::State& state)
{
    OneFileFolder f ((Kind) state.range (0), (int) state.range (1));
    f.manager->loadPresetByItemId (f.manager->getPresetCount());
    for (auto _ : state)
        benchmark::DoNotOptimize (f.manager->isCurrentPresetModified());

    state.SetLabel (kindNames[state.range (0)]);
}

void BM_PresetScanLinkedTree (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    const auto folder = juce::File::createTempFile ("presets");
    folder.getChildFile ("User/Mine.sp_preset").create();
    folder.getChildFile ("User/Mine.sp_preset").replaceWithText ("<MV_Quillet preset_name=\"Mine\"/>");
    juce::File ("/usr").createSymbolicLink (folder.getChildFile ("User/Library"), true);

    {
        cmn::PluginPresetManager manager (processor, nullptr, folder);
        for (auto _ : state)
            manager.rebuildPresetList();
        state.SetLabel ("presets " + std::to_string (manager.getPresetCount()));
    }
    folder.deleteRecursively();
}

void sizes (benchmark::internal::Benchmark* b)
{
    for (int kind = attributes; kind <= text; ++kind)
        for (int kib : { 16, 64, 65 })
            b->Args ({ kind, kib });
    b->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (BM_PresetScan)->Apply (sizes);
BENCHMARK (BM_PresetCheck)->Apply (sizes);
BENCHMARK (BM_PresetScanLinkedTree)->Unit (benchmark::kMillisecond);
