#pragma once

#include "online/WebRequest.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace cmn
{
/** Fetches the deals window's thumbnails on a small process-wide set of threads ("dnwl_image"):
    however many tiles ask, at most maxThreads pictures are fetched at once and the rest wait
    their turn. A thread that finds nothing to do for a while ends.

    Each fetch is a Job that its tile holds. Cancelling a job never waits: a queued one is
    skipped and a running one's request ends at once. Pictures larger than maxDecodedSide are
    never decoded, and what is kept is scaled down to fit maxKeptSize. Safe on any thread. */
class ThumbnailLoader
{
public:
    static constexpr int maxThreads = 3;
    static constexpr int maxDecodedSide = 4096;
    static constexpr int maxKeptWidth = 640, maxKeptHeight = 480;

    class Job
    {
    public:
        Job (const juce::String& url, std::function<void()> onLoaded);

        /** The picture once it arrived; empty before, and for good after a failure. */
        juce::Image getImage() const;

        /** Fetched, failed or cancelled. */
        bool isFinished() const noexcept { return finished.load(); }

        /** Skips the job or ends its request at once; any thread, never waits. */
        void cancel();

        /** Fetches and decodes (on a loader thread). */
        void run();

    private:
        const juce::String url;
        const std::function<void()> onLoaded;
        WebRequest request;
        std::atomic<bool> cancelled { false }, finished { false };
        mutable std::mutex imageLock;
        juce::Image image;
    };

    /** Queues a fetch of the address. onLoaded is posted to the message thread once the picture
        is in (never after a failure or cancel); it must check that its target still exists. */
    static std::shared_ptr<Job> fetch (const juce::String& url, std::function<void()> onLoaded);

    /** Loader threads that exist right now. */
    static int getNumThreads();
};

/** The pixel size a PNG, GIF or JPEG header announces, or an empty size when it cannot be read. */
juce::Rectangle<int> readImageHeaderSize (const void* data, size_t size);
} // namespace cmn
