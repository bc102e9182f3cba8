#pragma once

// The constant tables behind cmn::BinResManager. Generated at build time from the files listed
// in resources/CMakeLists.txt; read them through cmn::BinResManager, not directly.

namespace cmn
{
/** One embedded resource. When storedSize equals loadedSize the stored bytes are the resource
    itself; otherwise they are a zlib stream that inflates to exactly loadedSize bytes. */
struct ResourceEntry
{
    int id;
    const unsigned char* storedData;
    int storedSize;
    int loadedSize;
};

struct ResourceTable
{
    const ResourceEntry* const* entries;
    int count;
};

/** Framework resources: fonts and icons, ids 64000 and up. */
ResourceTable getFrameworkResourceTable() noexcept;

/** Product resources: knob and LED strips, control-panel background, logo (small ids). */
ResourceTable getProductResourceTable() noexcept;
} // namespace cmn
