#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the online tests: it binds an ephemeral port, answers
// each path with a reply set by the test, and can misbehave the ways real servers do (trickle a
// body, accept and never answer, redirect). Every connection runs on a thread of its own, so a
// hung connection never holds up another one. Stopping (or destroying) the server closes every
// connection and joins every thread.
//
// Made with Transport::tls it speaks HTTPS with a self-signed certificate of its own for
// 127.0.0.1, which no client trusts unless it is given certificateFile().

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillet::test
{
class LoopbackServer
{
public:
    struct Reply
    {
        enum class Mode
        {
            answer,    ///< status, headers and body at once
            trickle,   ///< headers at once, then the body one byte per trickleIntervalMs
            silent     ///< read the request and never answer
        };

        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        Mode mode = Mode::answer;
        int trickleIntervalMs = 50;
        bool sendLength = true;   ///< false: no Content-Length, the body ends when the connection closes
    };

    static Reply json (std::string body) { return { 200, std::move (body) }; }
    static Reply status (int code, std::string body = {}) { return { code, std::move (body), "text/plain" }; }
    static Reply redirect (int code, std::string location)
    {
        Reply r { code, {}, "text/plain" };
        r.headers.push_back ({ "Location", std::move (location) });
        return r;
    }
    static Reply silent() { Reply r; r.mode = Reply::Mode::silent; return r; }
    static Reply trickle (std::string body, int intervalMs)
    {
        Reply r { 200, std::move (body) };
        r.mode = Reply::Mode::trickle;
        r.trickleIntervalMs = intervalMs;
        return r;
    }

    enum class Transport { plain, tls };

    explicit LoopbackServer (Transport transport = Transport::plain);
    ~LoopbackServer();

    bool isRunning() const noexcept { return listener >= 0; }
    int port() const noexcept { return boundPort; }

    /** "http://127.0.0.1:<port>" (or https) followed by the path (which starts with "/"). */
    std::string url (const std::string& path = "/") const;

    /** A PEM file holding the server's certificate (TLS only; empty otherwise). */
    const std::string& certificateFile() const noexcept { return certificatePath; }

    /** TLS handshakes that completed, and those the client broke off or that failed. */
    int handshakesCompleted() const noexcept { return completedHandshakes.load(); }
    int handshakesFailed() const noexcept { return failedHandshakes.load(); }

    /** The most connections that were open at once so far. */
    int mostConnectionsAtOnce() const;

    /** The reply for a path (without query); paths without a reply get a 404. */
    void route (const std::string& path, Reply reply);

    /** How many requests reached a path so far. */
    int requestsFor (const std::string& path) const;

    /** Closes every connection and joins every thread; later requests are refused. */
    void stop();

    /** A port on 127.0.0.1 with nothing listening (bound once, then released). */
    static int refusedPort();

private:
    class Connection;

    void acceptLoop();
    void serve (int socket);
    bool waitForStop (int ms);
    bool makeIdentity();

    int listener = -1;
    int boundPort = 0;
    int wakePipe[2] { -1, -1 };
    std::atomic<bool> stopping { false };

    void* tlsContext = nullptr;   // SSL_CTX, with the certificate and its key
    std::string certificateFolder, certificatePath;
    std::atomic<int> completedHandshakes { 0 }, failedHandshakes { 0 };
    int openConnections = 0, mostOpenConnections = 0;   // guarded by lock

    mutable std::mutex lock;
    std::condition_variable stopSignal;
    std::map<std::string, Reply> replies;
    std::map<std::string, int> counts;
    std::vector<std::thread> workers;
    std::thread acceptor;
};
} // namespace quillet::test
