#pragma once

// A folder made cold for tests and benchmarks, so that the next walk through it reads it from the
// disk: the pages of its files are dropped one by one and then, where the process may (as root),
// every cached folder entry and inode. The program's own code, which a host would hold in memory,
// stays where it is.

#include <juce_core/juce_core.h>

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace quillet::test
{
inline void makeFolderCold (const juce::File& folder)
{
    ::sync();
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close (fd);
        }
    }
    if (std::ofstream drop ("/proc/sys/vm/drop_caches"); drop)
        drop << "2\n";
}
} // namespace quillet::test
