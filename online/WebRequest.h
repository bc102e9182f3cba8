#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace cmn
{
/** A cancellable HTTP(S) GET with a connection time-out, a deadline for the whole request and a
    cap on the body, for the online code's background threads.

    get() blocks its calling thread until the answer is in, the deadline passes, the body grows
    past its cap, or cancel() is called. cancel() may be called from any thread at any time: it
    wakes a running get() at once (no wait for a network time-out) and makes every later get() on
    this object return at once, so an owner that is being deleted calls it and then joins its
    thread without waiting. Only http and https addresses are fetched, redirects included; loopback
    addresses never go through a proxy. */
class WebRequest
{
public:
    enum class Outcome
    {
        complete,    ///< the whole answer arrived (headersOnly: its headers arrived)
        noAnswer,    ///< no connection, or the server never sent a status line
        timedOut,    ///< the deadline passed after the server had started answering
        tooLarge,    ///< the body grew past the cap
        stopped,     ///< the data callback asked to stop
        cancelled,   ///< cancel() was called
        refused,     ///< not an http or https address
        failed       ///< anything else (a broken connection, a TLS failure)
    };

    struct Options
    {
        int connectTimeoutMs = 10000;
        int deadlineMs = 30000;          ///< the whole request, connection included
        int maxRedirects = 0;
        juce::int64 maxBodyBytes = 64 * 1024;
        bool headersOnly = false;        ///< end as soon as the first answer's headers are in
        bool keepBody = true;            ///< collect the body in Response::body
        juce::String extraHeaders;       ///< "Name: value" lines

        /** Called on the requesting thread with each piece of the body as it arrives; returning
            false ends the request (Outcome::stopped). */
        std::function<bool (const void* data, size_t size)> onData;

        static Options with (int connectTimeoutMs, int deadlineMs, int maxRedirects, juce::int64 maxBodyBytes)
        {
            Options o;
            o.connectTimeoutMs = connectTimeoutMs;
            o.deadlineMs = deadlineMs;
            o.maxRedirects = maxRedirects;
            o.maxBodyBytes = maxBodyBytes;
            return o;
        }
    };

    struct Response
    {
        Outcome outcome = Outcome::failed;
        int statusCode = -1;                 ///< the last answer's HTTP status, -1 without one
        juce::int64 expectedLength = -1;     ///< the announced body length, -1 when unknown
        juce::int64 bytesReceived = 0;
        juce::MemoryBlock body;

        bool answered() const noexcept { return statusCode > 0; }
        bool isComplete() const noexcept { return outcome == Outcome::complete; }
        juce::String getBodyAsText() const;
    };

    WebRequest() = default;
    ~WebRequest() = default;

    /** Text from bytes that should be UTF-8: each ill-formed sequence (overlong forms, surrogates,
        code points above 10FFFF, bytes that start nothing, sequences cut short) becomes one U+FFFD
        for each maximal subpart, as Unicode recommends. juce::String keeps what it is given as it
        is: it would read C0 AF as "/" and C0 80 as the end of the text, and its own walks over a
        sequence cut short by the end of the text step past the end. */
    static juce::String decodeUtf8 (const void* data, size_t size);

    Response get (const juce::URL& url, const Options& options);

    /** How many requests were made on the message thread so far in this process. The message
        thread must never wait for the network: every online operation keeps this where it was
        (tests check that). */
    static int getMessageThreadRequestCount() noexcept;

    /** Ends a running get() at once and every later one; any thread. */
    void cancel();
    bool isCancelled() const noexcept { return cancelled.load(); }

private:
    std::atomic<bool> cancelled { false };
    std::mutex activeLock;
    void* activeMulti = nullptr;   // the running transfer's multi handle, guarded by activeLock

    JUCE_DECLARE_NON_COPYABLE (WebRequest)
};
} // namespace cmn
