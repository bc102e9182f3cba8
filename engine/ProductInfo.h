#pragma once

namespace cmn::product
{
// The product's identity, shared by the processor, the editor and the plug-in targets.
inline constexpr const char* name = "MV Quillet";
inline constexpr const char* maker = "Marvane";
inline constexpr const char* version = "1.1.0";
inline constexpr const char* bundleId = "com.marvane.qlt";
inline constexpr const char* code = "qlt";
inline constexpr const char* defaultPresetUid = "{04C6D348-F041-D486-003F-DD970C58DE41}";
} // namespace cmn::product
