/*
 * Performs one HTTP or HTTPS GET through libcurl, driving a single easy handle inside a multi
 * handle so that another thread can interrupt the wait. get checks the address and sets up the
 * handle from Options. It then loops over curl_multi_perform and curl_multi_poll until the
 * transfer ends, is cancelled or overruns its deadline. The header and body callbacks fill the
 * Response and can stop the transfer through the shared Transfer record. cancel sets a flag and
 * wakes the poll through activeMulti, which activeLock guards, and decodeUtf8 turns the body into
 * text, replacing ill-formed bytes.
 */
#include "online/WebRequest.h"

#include "engine/ProductInfo.h"
#include "online/OnlineConfig.h"
#include "platform/DesktopLauncher.h"

#include <juce_events/juce_events.h>

#include <curl/curl.h>

namespace cmn
{
namespace
{
// Counts get calls made on the message thread, read through getMessageThreadRequestCount.
std::atomic<int> messageThreadRequests { 0 };

void initialiseLibcurl()
{
    // A function-local static runs curl_global_init once, even when several threads reach it
    // together.
    static const bool initialised = (curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK);
    juce::ignoreUnused (initialised);
}

/** What one transfer's callbacks share with the loop that drives it. */
struct Transfer
{
    const WebRequest::Options& options;
    WebRequest::Response& response;
    CURL* easy = nullptr;
    bool stopRequested = false;
    WebRequest::Outcome stopReason = WebRequest::Outcome::complete;

    // Records why the transfer was ended, so the loop reports this reason instead of the error
    // libcurl gives for the short count.
    size_t stop (WebRequest::Outcome reason)
    {
        stopRequested = true;
        stopReason = reason;
        return 0;   // any count other than the one given ends the transfer
    }

    static size_t onHeader (char* text, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const size_t length = size * count;

        // A blank line ends one answer's headers (interim 1xx answers and followed redirects
        // each have their own block; the last block is the answer).
        const bool blank = length == 0 || text[0] == '\r' || text[0] == '\n';
        if (! blank)
            return length;

        long code = 0;
        curl_easy_getinfo (t.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200)
            return length;

        // Each final block overwrites these fields, so after followed redirects the last answer's
        // code and length remain; libcurl gives -1 when no length is known.
        t.response.statusCode = (int) code;
        curl_off_t announced = -1;
        if (curl_easy_getinfo (t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK)
            t.response.expectedLength = (juce::int64) announced;

        return t.options.headersOnly ? t.stop (WebRequest::Outcome::complete) : length;
    }

    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const size_t length = size * count;

        if (t.options.headersOnly)
            return t.stop (WebRequest::Outcome::complete);

        // Checked before anything is kept: with maxBodyBytes 1000 and 900 received, a 200-byte
        // chunk ends the transfer as tooLarge and none of it is appended. A negative limit means
        // no limit.
        if (t.options.maxBodyBytes >= 0 && t.response.bytesReceived + (juce::int64) length > t.options.maxBodyBytes)
            return t.stop (WebRequest::Outcome::tooLarge);

        if (t.options.keepBody)
            t.response.body.append (data, length);

        t.response.bytesReceived += (juce::int64) length;

        // onData sees each chunk after it is counted, and returning false ends the transfer as
        // stopped.
        if (t.options.onData && ! t.options.onData (data, length))
            return t.stop (WebRequest::Outcome::stopped);

        return length;
    }
};

WebRequest::Outcome outcomeOf (CURLcode result, const WebRequest::Response& response)
{
    switch (result)
    {
        case CURLE_OK:                  return WebRequest::Outcome::complete;
        case CURLE_FILESIZE_EXCEEDED:   return WebRequest::Outcome::tooLarge;
        case CURLE_UNSUPPORTED_PROTOCOL: return WebRequest::Outcome::refused;
        case CURLE_OPERATION_TIMEDOUT:
            // A timeout counts as timedOut only when the response already counts as answered;
            // otherwise it is noAnswer.
            return response.answered() ? WebRequest::Outcome::timedOut : WebRequest::Outcome::noAnswer;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_GOT_NOTHING:
            return WebRequest::Outcome::noAnswer;
        default:
            return WebRequest::Outcome::failed;
    }
}

struct Handles
{
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    bool added = false;

    // The easy handle leaves the multi handle before either is cleaned up, and the header list is
    // freed last, after the easy handle that points at it.
    ~Handles()
    {
        if (added)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        if (headers != nullptr)
            curl_slist_free_all (headers);
    }
};
} // namespace

juce::String WebRequest::Response::getBodyAsText() const
{
    return decodeUtf8 (body.getData(), body.getSize());
}

juce::String WebRequest::decodeUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    juce::MemoryOutputStream out (size + 1);

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            out.writeByte ((char) lead);
            ++i;
            continue;
        }

        // The well-formed sequences: how many bytes follow the lead, and the range of the first of
        // them (narrower than 80..BF after E0, ED, F0 and F4, which leaves out overlong forms,
        // surrogates and code points above 10FFFF). C0, C1 and F5..FF start nothing.
        int extra = 0;
        juce::uint8 low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       extra = 1;
        else if (lead == 0xe0)                  { extra = 2; low = 0xa0; }
        else if (lead == 0xed)                  { extra = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  extra = 2;
        else if (lead == 0xf0)                  { extra = 3; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  extra = 3;
        else if (lead == 0xf4)                  { extra = 3; high = 0x8f; }

        // Every ill-formed sequence becomes one U+FFFD for its maximal subpart: the longest start of
        // a well-formed sequence found here, or the single byte when there is none.
        size_t length = 1;
        // As a trace: a valid three-byte lead such as E2 sets extra 2, and two bytes in 80..BF
        // bring length to 3, so the sequence is copied. E0 80 fails the narrowed A0..BF range at
        // once, giving one U+FFFD for E0 and another for the lone 80, which has extra 0. E2 82
        // followed by A, or by the end of data, gives one U+FFFD for both bytes.
        while (length <= (size_t) extra && i + length < size)
        {
            const auto next = bytes[i + length];
            if (next < low || next > high)
                break;
            ++length;
            // Only the first continuation byte has a narrowed range.
            low = 0x80;
            high = 0xbf;
        }

        if (extra > 0 && length == (size_t) extra + 1)
            out.write (bytes + i, length);
        else
            out.write ("\xef\xbf\xbd", 3);

        i += length;
    }

    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

void WebRequest::cancel()
{
    cancelled = true;
    // Under activeLock the multi handle cannot be cleared and freed while it is woken; a get that
    // has not yet published its handle sees the flag instead.
    const std::lock_guard<std::mutex> lock (activeLock);
    if (activeMulti != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (activeMulti));
}

int WebRequest::getMessageThreadRequestCount() noexcept
{
    return messageThreadRequests.load();
}

WebRequest::Response WebRequest::get (const juce::URL& url, const Options& options)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        ++messageThreadRequests;

    Response response;
    const auto address = url.toString (true);

    // Anything DesktopLauncher does not accept as a web address is refused before libcurl is
    // touched.
    if (! quillet::platform::DesktopLauncher::isWebAddress (address))
    {
        response.outcome = Outcome::refused;
        return response;
    }

    if (cancelled.load())
    {
        response.outcome = Outcome::cancelled;
        return response;
    }

    initialiseLibcurl();
    Handles h;
    if (h.multi == nullptr || h.easy == nullptr)
        return response;

    Transfer transfer { options, response, h.easy };
    const bool startsSecure = address.startsWithIgnoreCase ("https:");
    const auto authorities = OnlineConfig::get().certificateAuthorities;
    const long deadline = juce::jmax (1, options.deadlineMs);
    // Spaces in the product name become underscores, so a name Foo Bar at version 1.2 sends
    // Foo_Bar/1.2.
    const auto userAgent = juce::String (product::name).replace (" ", "_") + "/" + product::version;

    curl_easy_setopt (h.easy, CURLOPT_URL, address.toRawUTF8());
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters because requests
    // run on threads other than the main one.
    curl_easy_setopt (h.easy, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are spoken, whatever the address or a redirect asks for.
    curl_easy_setopt (h.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that starts on https stays on it: a redirect never takes it down to plain http.
    curl_easy_setopt (h.easy, CURLOPT_REDIR_PROTOCOLS_STR, startsSecure ? "https" : "http,https");
    // The peer certificate and the host name are both verified; CAINFO replaces the default
    // certificate bundle only when the configuration names one.
    curl_easy_setopt (h.easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (h.easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (authorities.isNotEmpty())
        curl_easy_setopt (h.easy, CURLOPT_CAINFO, authorities.toRawUTF8());
    curl_easy_setopt (h.easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt (h.easy, CURLOPT_MAXREDIRS, (long) juce::jmax (0, options.maxRedirects));
    // The connect timeout is kept between 1 ms and the deadline: 0 becomes 1, and 30000 with a
    // 10000 ms deadline becomes 10000.
    curl_easy_setopt (h.easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jlimit (1, (int) deadline, options.connectTimeoutMs));
    curl_easy_setopt (h.easy, CURLOPT_TIMEOUT_MS, deadline);
    curl_easy_setopt (h.easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt (h.easy, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    curl_easy_setopt (h.easy, CURLOPT_QUICK_EXIT, 1L);   // a pending name lookup is left behind, not waited for
    curl_easy_setopt (h.easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt (h.easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt (h.easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt (h.easy, CURLOPT_WRITEDATA, &transfer);
    // With a limit set, libcurl also refuses a body whose announced length is already above it,
    // which outcomeOf maps to tooLarge.
    if (options.maxBodyBytes >= 0)
        curl_easy_setopt (h.easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) options.maxBodyBytes);

    for (auto& line : juce::StringArray::fromLines (options.extraHeaders))
        if (line.trim().isNotEmpty())
            h.headers = curl_slist_append (h.headers, line.trim().toRawUTF8());
    if (h.headers != nullptr)
        curl_easy_setopt (h.easy, CURLOPT_HTTPHEADER, h.headers);

    if (curl_multi_add_handle (h.multi, h.easy) != CURLM_OK)
        return response;
    h.added = true;

    {
        // Checked again under the lock: a cancel that ran before activeMulti was set found nothing
        // to wake, so this check is what catches it.
        const std::lock_guard<std::mutex> lock (activeLock);
        if (cancelled.load())
        {
            response.outcome = Outcome::cancelled;
            return response;
        }
        activeMulti = h.multi;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        if (cancelled.load())
        {
            response.outcome = Outcome::cancelled;
            break;
        }

        int running = 0;
        if (curl_multi_perform (h.multi, &running) != CURLM_OK)
        {
            response.outcome = Outcome::failed;
            break;
        }

        // The transfer is either finished or stopped by a callback; the DONE message carries
        // libcurl's result code.
        if (running == 0 || transfer.stopRequested)
        {
            CURLcode result = CURLE_OK;
            int queued = 0;
            while (auto* message = curl_multi_info_read (h.multi, &queued))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;

            response.outcome = transfer.stopRequested ? transfer.stopReason : outcomeOf (result, response);
            break;
        }

        // libcurl keeps the deadline itself; this only guards against a transfer it lets overrun.
        const auto remaining = (double) deadline + 250.0 - (juce::Time::getMillisecondCounterHiRes() - started);
        if (remaining <= 0.0)
        {
            response.outcome = response.answered() ? Outcome::timedOut : Outcome::noAnswer;
            break;
        }

        // Waits for socket activity for at most the time left, between 1 and 1000 ms;
        // curl_multi_wakeup from cancel ends the wait early.
        curl_multi_poll (h.multi, nullptr, 0, juce::jlimit (1, 1000, (int) remaining), nullptr);
    }

    {
        // Cleared before the handles are destroyed at return, so a later cancel never wakes a
        // freed multi handle.
        const std::lock_guard<std::mutex> lock (activeLock);
        activeMulti = nullptr;
    }

    // When the response does not count as answered, for example after a stop in the middle of the
    // headers, the code libcurl parsed is still taken if it is 200 or above.
    if (! response.answered())
    {
        long code = 0;
        if (curl_easy_getinfo (h.easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200)
            response.statusCode = (int) code;
    }

    return response;
}
} // namespace cmn
