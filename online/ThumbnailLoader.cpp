/*
 * Fetches thumbnail pictures on a shared pool of worker threads, and reads picture sizes from file
 * headers. fetch wraps each address in a shared Job and hands it to the pool. The pool queues the
 * job and starts a thread when the idle ones cannot cover the queue. A worker pops the job and
 * runs it with the pool lock released; the job downloads, checks the size the header announces,
 * decodes, scales down and posts onLoaded to the message thread. The pool lock guards the queue,
 * both thread counts and each worker's done flag, while a Job's own lock guards only its image.
 */
#include "online/ThumbnailLoader.h"

#include "online/OnlineConfig.h"

#include <juce_events/juce_events.h>

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <thread>

namespace cmn
{
namespace
{
/** The loader threads and their queue. The threads are made as work arrives, at most
    ThumbnailLoader::maxThreads at once, and end after idleMs without work; the last are joined when
    the library goes. */
class LoaderPool
{
public:
    static LoaderPool& get()
    {
        // The configuration the jobs read is made first, so it is gone only after the pool.
        (void) OnlineConfig::get();
        static LoaderPool pool;
        return pool;
    }

    // Queued jobs are cancelled and dropped under the lock, then every waiting thread is woken so
    // it sees closing; join waits for any job still running to return.
    ~LoaderPool()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            closing = true;
            for (auto& job : queue)
                job->cancel();
            queue.clear();
        }
        wake.notify_all();
        for (auto& w : workers)
            w.thread.join();
    }

    void add (std::shared_ptr<ThumbnailLoader::Job> job)
    {
        const std::lock_guard<std::mutex> l (lock);
        reapFinished();
        queue.push_back (std::move (job));

        // A thread more when the waiting ones cannot take every queued job.
        if ((int) queue.size() > live - busy && live < ThumbnailLoader::maxThreads)
        {
            // For example, with 2 threads both busy and one job now queued, 1 > 0 starts a third;
            // with 3 live the job waits for a free one.
            ++live;
            auto& w = workers.emplace_back();
            // The lambda keeps a reference to its Worker, which holds because std::list nodes
            // never move and a node is erased only after its thread is joined.
            w.thread = std::thread ([this, &w] { work (w); });
        }
        wake.notify_one();
    }

    int getNumThreads()
    {
        const std::lock_guard<std::mutex> l (lock);
        return live;
    }

private:
    static constexpr int idleMs = 2000;

    struct Worker
    {
        std::thread thread;
        bool done = false;   // guarded by lock; set as the thread leaves its loop
    };

    void work (Worker& self)
    {
        pthread_setname_np (pthread_self(), "dnwl_image");

        std::unique_lock<std::mutex> l (lock);
        while (! closing)
        {
            if (queue.empty())
            {
                // wait_for returns false only when idleMs pass with nothing queued and no close,
                // and then the thread leaves its loop; a wake with work loops back to take it.
                if (! wake.wait_for (l, std::chrono::milliseconds (idleMs), [this] { return closing || ! queue.empty(); }))
                    break;
                continue;
            }

            auto job = std::move (queue.front());
            queue.pop_front();
            // busy is raised before the lock is dropped, so add counts this thread as unavailable
            // while the job runs.
            ++busy;
            l.unlock();
            job->run();
            // The pool's reference is dropped outside the lock, so a Job whose last owner this was
            // is destroyed without the pool lock held.
            job.reset();
            l.lock();
            --busy;
        }
        --live;
        self.done = true;
    }

    /** Joins threads that have left their loop (at once: they are on their way out). */
    void reapFinished()
    {
        for (auto it = workers.begin(); it != workers.end();)
        {
            if (! it->done)
            {
                ++it;
                continue;
            }
            it->thread.join();
            it = workers.erase (it);
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<ThumbnailLoader::Job>> queue;
    std::list<Worker> workers;
    int live = 0;   // threads that have not left their loop
    int busy = 0;   // of those, the ones running a job
    bool closing = false;
};
} // namespace

//==============================================================================
ThumbnailLoader::Job::Job (const juce::String& address, std::function<void()> loaded)
    : url (address), onLoaded (std::move (loaded))
{
}

juce::Image ThumbnailLoader::Job::getImage() const
{
    const std::lock_guard<std::mutex> l (imageLock);
    return image;
}

void ThumbnailLoader::Job::cancel()
{
    cancelled = true;
    request.cancel();
}

void ThumbnailLoader::Job::run()
{
    // Sets finished on every way out of run, early returns included, so isFinished also turns true
    // after a failure or a cancel.
    struct MarkFinished
    {
        std::atomic<bool>& flag;
        ~MarkFinished() { flag = true; }
    } markFinished { finished };

    if (cancelled.load())
        return;

    const auto config = OnlineConfig::get();
    const auto options = WebRequest::Options::with (config.thumbnailTimeoutMs, config.thumbnailDeadlineMs, 5,
                                                    config.thumbnailMaxBytes);

    const auto response = request.get (juce::URL (url), options);
    if (! response.isComplete() || cancelled.load())
        return;

    // A small file can still announce a picture of gigabytes: only sensible sizes are decoded.
    const auto announced = readImageHeaderSize (response.body.getData(), response.body.getSize());
    if (announced.isEmpty() || announced.getWidth() > maxDecodedSide || announced.getHeight() > maxDecodedSide)
        return;

    auto picture = juce::ImageFileFormat::loadFrom (response.body.getData(), response.body.getSize());
    if (! picture.isValid() || cancelled.load())
        return;

    // Only what a tile can show is kept.
    if (picture.getWidth() > maxKeptWidth || picture.getHeight() > maxKeptHeight)
    {
        // The smaller ratio keeps the aspect: 1280x960 gives min(0.5, 0.5) and becomes 640x480,
        // and 2000x500 gives 0.32 and becomes 640x160; jmax keeps a side such as 4096x1's height
        // from rounding to 0.
        const auto scale = juce::jmin ((double) maxKeptWidth / picture.getWidth(), (double) maxKeptHeight / picture.getHeight());
        picture = picture.rescaled (juce::jmax (1, juce::roundToInt (picture.getWidth() * scale)),
                                    juce::jmax (1, juce::roundToInt (picture.getHeight() * scale)));
    }

    {
        const std::lock_guard<std::mutex> l (imageLock);
        image = picture;
    }

    if (! cancelled.load() && onLoaded)
        juce::MessageManager::callAsync (onLoaded);
}

//==============================================================================
std::shared_ptr<ThumbnailLoader::Job> ThumbnailLoader::fetch (const juce::String& url, std::function<void()> onLoaded)
{
    // The pool holds its own shared pointer, so the job stays alive while it is queued or running
    // even if the caller lets go of it.
    auto job = std::make_shared<Job> (url, std::move (onLoaded));
    LoaderPool::get().add (job);
    return job;
}

int ThumbnailLoader::getNumThreads()
{
    return LoaderPool::get().getNumThreads();
}

//==============================================================================
juce::Rectangle<int> readImageHeaderSize (const void* data, size_t size)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    auto be16 = [p] (size_t i) { return (int) ((p[i] << 8) | p[i + 1]); };

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size >= 24 && std::memcmp (p, pngSignature, 8) == 0 && std::memcmp (p + 12, "IHDR", 4) == 0)
    {
        const auto width = (juce::int64) ((juce::uint32) be16 (16) << 16 | (juce::uint32) be16 (18));
        const auto height = (juce::int64) ((juce::uint32) be16 (20) << 16 | (juce::uint32) be16 (22));
        // In PNG, IHDR follows the 8-byte signature and a length; width and height are big-endian
        // 32-bit values at 16 and 20. Each side is capped at 2^30 so the int holds it, so an
        // announced 0x80000000 comes back as 1073741824.
        return { 0, 0, (int) juce::jmin<juce::int64> (width, 1 << 30), (int) juce::jmin<juce::int64> (height, 1 << 30) };
    }

    if (size >= 10 && std::memcmp (p, "GIF8", 4) == 0)
        return { 0, 0, p[6] | (p[7] << 8), p[8] | (p[9] << 8) };

    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
    {
        // Walks the JPEG marker segments after the start marker; i + 9 < size keeps the height and
        // width bytes at i + 5 to i + 8 inside the data.
        for (size_t i = 2; i + 9 < size;)
        {
            if (p[i] != 0xff)
                return {};

            const auto marker = p[i + 1];
            if (marker == 0xff)
            {
                ++i;   // fill byte
                continue;
            }

            // Start-of-frame markers are C0 to CF, leaving out C4, C8 and CC; their segment holds
            // a length, a precision byte, then the height at i + 5 and the width at i + 7.
            const bool frameStart = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frameStart)
                return { 0, 0, be16 (i + 7), be16 (i + 5) };

            // Markers 01 and D0 to D9 stand alone. Every other marker has a two-byte length that
            // counts itself, so the next marker lies at i + 2 + length.
            if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9))
                i += 2;
            else
                i += 2 + (size_t) be16 (i + 2);
        }
    }

    return {};
}
} // namespace cmn
