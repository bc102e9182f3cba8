// The standalone application "MV Quillet": the product without a host.
#include "standalone/StndlPluginApp.h"

START_JUCE_APPLICATION (cmn::StndlPluginApp)
