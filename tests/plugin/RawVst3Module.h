#pragma once

// A VST 3 bundle loaded the way hosts not built on JUCE load it (Ardour among them): the module
// entered through its entry points, the audio effect's component and its controller made from the
// factory and initialised without a host context, and the two connected directly, as a host that
// connects them without a proxy does. Torn down in the reverse order.

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cstring>

namespace quillet::test
{
class RawVst3Module
{
public:
    explicit RawVst3Module (const juce::File& bundle)
    {
        using namespace Steinberg;
        const auto binary = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        if (! library.open (binary.getFullPathName()))
            return;

        auto moduleEntry = (bool (*) (void*)) library.getFunction ("ModuleEntry");
        auto getFactory = (IPluginFactory* (*)()) library.getFunction ("GetPluginFactory");
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (library.getNativeHandle()))
            return;
        entered = true;

        if ((factory = getFactory()) == nullptr)
            return;

        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
            if (PClassInfo info {}; factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~RawVst3Module()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (Steinberg::FUnknown* p : { (Steinberg::FUnknown*) componentPoint, (Steinberg::FUnknown*) controllerPoint })
            if (p != nullptr)
                p->release();
        for (Steinberg::IPluginBase* p : { (Steinberg::IPluginBase*) controller, (Steinberg::IPluginBase*) component })
            if (p != nullptr)
            {
                p->terminate();
                p->release();
            }
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto moduleExit = (bool (*)()) library.getFunction ("ModuleExit"))
                moduleExit();
    }

    /** Whether the component and its controller were made and initialised. */
    bool isValid() const { return component != nullptr && controller != nullptr; }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    juce::DynamicLibrary library;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RawVst3Module)
};
} // namespace quillet::test
