#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quillet::test
{
namespace
{
// Gives the reason phrase for the status line; any status not listed gets the word Status.
const char* reason (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default:  return "Status";
    }
}

// Binds a TCP socket to loopback with port 0 so the system picks a free port, which is reported
// back through port. Returns the socket, or -1 after closing it on failure.
int bindLoopback (int& port)
{
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;

    socklen_t length = sizeof (address);
    if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (s);
        return -1;
    }

    port = ntohs (address.sin_port);
    return s;
}
} // namespace

//==============================================================================
/** One accepted connection, plain or TLS. Every wait also watches the server's stop pipe. */
class LoopbackServer::Connection
{
public:
    // For TLS the socket is made non-blocking, so OpenSSL calls return WANT_READ or WANT_WRITE and
    // waitFor can watch the stop pipe between tries. Plain sockets stay blocking and are polled
    // before each read.
    Connection (int s, int wakeFd, SSL_CTX* context) : socket (s), wake (wakeFd)
    {
        if (context != nullptr)
        {
            ::fcntl (socket, F_SETFL, ::fcntl (socket, F_GETFL) | O_NONBLOCK);
            ssl = SSL_new (context);
            SSL_set_fd (ssl, socket);
        }
    }

    ~Connection()
    {
        if (ssl != nullptr)
            SSL_free (ssl);
        ::close (socket);
    }

    bool isTls() const noexcept { return ssl != nullptr; }

    /** TLS only: the handshake, false when the client breaks it off. */
    bool handshake (int timeoutMs)
    {
        for (;;)
        {
            // Retries SSL_accept after each wait. Any other error, a time-out or a stop returns
            // false.
            const int r = SSL_accept (ssl);
            if (r == 1)
                return true;
            if (! waitFor (SSL_get_error (ssl, r), timeoutMs))
                return false;
        }
    }

    /** Some bytes (more than 0), 0 when the peer closed or failed, -1 on time-out or stop. */
    int receive (char* buffer, int size, int timeoutMs)
    {
        if (ssl == nullptr)
        {
            // Polls the socket and the stop pipe together. A time-out, a poll error or a readable
            // stop pipe gives -1 before any read.
            pollfd fds[2] = { { socket, POLLIN, 0 }, { wake, POLLIN, 0 } };
            if (::poll (fds, 2, timeoutMs) <= 0 || (fds[1].revents & POLLIN) != 0)
                return -1;
            const auto n = ::recv (socket, buffer, (size_t) size, 0);
            return n > 0 ? (int) n : 0;
        }

        for (;;)
        {
            const int n = SSL_read (ssl, buffer, size);
            if (n > 0)
                return n;

            const int error = SSL_get_error (ssl, n);
            // Any other error, including a clean TLS close, counts as the peer being done and
            // gives 0.
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return 0;
            if (! waitFor (error, timeoutMs))
                return -1;
        }
    }

    bool sendAll (const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            if (ssl == nullptr)
            {
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A failed or zero-byte
                // send ends with false.
                const auto n = ::send (socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                sent += (size_t) n;
                continue;
            }

            // Partial TLS writes advance sent. A retry waits up to 10 s for whichever readiness
            // OpenSSL asks for.
            const int n = SSL_write (ssl, data.data() + sent, (int) (data.size() - sent));
            if (n > 0)
                sent += (size_t) n;
            else if (! waitFor (SSL_get_error (ssl, n), 10000))
                return false;
        }
        return true;
    }

    /** Ends the answer and gives the client a moment to read it before the socket goes. */
    void finish()
    {
        // Sends the TLS close notice, half-closes the write side so the client sees the end of
        // data, then drains what the client sends for up to 2 s.
        if (ssl != nullptr)
            SSL_shutdown (ssl);
        ::shutdown (socket, SHUT_WR);
        char buffer[256];
        (void) receive (buffer, sizeof (buffer), 2000);
    }

private:
    // Turns an OpenSSL want-error into the poll event to wait on. Any other error, a time-out or a
    // byte on the stop pipe gives false.
    bool waitFor (int sslError, int timeoutMs)
    {
        short events = 0;
        if (sslError == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (sslError == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return false;

        pollfd fds[2] = { { socket, events, 0 }, { wake, POLLIN, 0 } };
        return ::poll (fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN) == 0;
    }

    // wake is the read end of the server's stop pipe, shared by all connections and never read, so
    // once written it stays readable.
    const int socket, wake;
    SSL* ssl = nullptr;
};

//==============================================================================
LoopbackServer::LoopbackServer (Transport transport)
{
    // On any failure the constructor returns early, leaving no listener and no accept thread.
    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return;

    if (transport == Transport::tls)
    {
        // A client that refuses the certificate closes while the server may still write.
        ::signal (SIGPIPE, SIG_IGN);
        if (! makeIdentity())
            return;
    }

    const int s = bindLoopback (boundPort);
    if (s < 0 || ::listen (s, 64) != 0)
    {
        if (s >= 0)
            ::close (s);
        return;
    }

    listener = s;
    // Started last, once listener is set, because the loop polls it.
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // stop joins every thread before the pipe is closed, so no poller is left watching a closed
    // descriptor.
    stop();
    for (int fd : wakePipe)
        if (fd >= 0)
            ::close (fd);

    if (tlsContext != nullptr)
        SSL_CTX_free (static_cast<SSL_CTX*> (tlsContext));
    if (! certificatePath.empty())
        std::remove (certificatePath.c_str());
    // rmdir succeeds only on an empty folder, so the file is removed first.
    if (! certificateFolder.empty())
        ::rmdir (certificateFolder.c_str());
}

bool LoopbackServer::makeIdentity()
{
    // A P-256 key and a certificate for 127.0.0.1 and localhost, signed with that key, valid for a
    // day and able to stand as its own authority for a client that is told to trust it.
    EVP_PKEY* key = EVP_EC_gen ("P-256");
    X509* certificate = X509_new();
    bool ok = key != nullptr && certificate != nullptr;

    if (ok)
    {
        X509_set_version (certificate, 2);
        // Mixes the process id and the time into the serial number.
        ASN1_INTEGER_set (X509_get_serialNumber (certificate), (long) (::getpid() ^ (int) ::time (nullptr)));
        // Valid from one hour before now until one day after.
        X509_gmtime_adj (X509_getm_notBefore (certificate), -3600);
        X509_gmtime_adj (X509_getm_notAfter (certificate), 86400);
        X509_set_pubkey (certificate, key);

        auto* name = X509_get_subject_name (certificate);
        X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
        // The issuer is the subject itself, making the certificate self-signed.
        X509_set_issuer_name (certificate, name);

        X509V3_CTX context;
        X509V3_set_ctx_nodb (&context);
        // The certificate is passed as both issuer and subject, so the extensions below, such as
        // the key identifier hash, are built from its own key.
        X509V3_set_ctx (&context, certificate, certificate, nullptr, nullptr, 0);
        const std::pair<int, const char*> extensions[] = {
            { NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost" },
            { NID_basic_constraints, "critical,CA:TRUE" },
            { NID_key_usage, "critical,keyCertSign,digitalSignature" },
            { NID_subject_key_identifier, "hash" },
        };
        for (auto& [nid, value] : extensions)
        {
            auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);
            ok = ok && extension != nullptr && X509_add_ext (certificate, extension, -1) == 1;
            // Each extension is freed here whether or not it was added.
            X509_EXTENSION_free (extension);
        }

        ok = ok && X509_sign (certificate, key, EVP_sha256()) > 0;
    }

    auto* context = ok ? SSL_CTX_new (TLS_server_method()) : nullptr;
    // The context takes the certificate and key before they are freed at the end, and keeps its
    // own references to them.
    ok = context != nullptr && SSL_CTX_use_certificate (context, certificate) == 1
         && SSL_CTX_use_PrivateKey (context, key) == 1;

    if (ok)
    {
        char folder[] = "/tmp/quillet_tls_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so folder then holds the created path.
        ok = ::mkdtemp (folder) != nullptr;
        if (ok)
        {
            certificateFolder = folder;
            certificatePath = certificateFolder + "/certificate.pem";
            auto* file = std::fopen (certificatePath.c_str(), "w");
            ok = file != nullptr && PEM_write_X509 (file, certificate) == 1;
            if (file != nullptr)
                std::fclose (file);
        }
    }

    // On success the context serves every connection. On failure it is freed and the constructor
    // gives up.
    if (ok)
        tlsContext = context;
    else if (context != nullptr)
        SSL_CTX_free (context);

    X509_free (certificate);
    EVP_PKEY_free (key);
    return ok;
}

std::string LoopbackServer::url (const std::string& path) const
{
    return (tlsContext != nullptr ? "https" : "http") + std::string ("://127.0.0.1:") + std::to_string (boundPort) + path;
}

void LoopbackServer::route (const std::string& path, Reply reply)
{
    const std::lock_guard<std::mutex> l (lock);
    // Replaces any reply already routed for the path. The lock lets routes change while workers
    // are serving.
    replies[path] = std::move (reply);
}

int LoopbackServer::requestsFor (const std::string& path) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto it = counts.find (path);
    return it == counts.end() ? 0 : it->second;
}

int LoopbackServer::mostConnectionsAtOnce() const
{
    const std::lock_guard<std::mutex> l (lock);
    return mostOpenConnections;
}

int LoopbackServer::refusedPort()
{
    // Bound but never listening, so connections are refused; kept bound for the whole run, so no
    // other test process running at once can take the port meanwhile.
    static const int port = []
    {
        int p = 0;
        bindLoopback (p);
        return p;
    }();
    return port;
}

void LoopbackServer::stop()
{
    // Only the first caller goes on; later calls return at once, such as the destructor's after an
    // explicit stop.
    if (stopping.exchange (true))
        return;

    if (wakePipe[1] >= 0)
        (void) ::write (wakePipe[1], "x", 1);   // never read: every poller sees it from now on

    // The acceptor is joined first, so no new workers are added while the list is taken.
    if (acceptor.joinable())
        acceptor.join();

    std::vector<std::thread> toJoin;
    {
        const std::lock_guard<std::mutex> l (lock);
        // The list is swapped out under the lock and joined outside it, because each worker takes
        // the lock as it ends.
        toJoin.swap (workers);
    }
    for (auto& t : toJoin)
        t.join();

    if (listener >= 0)
    {
        ::close (listener);
        listener = -1;
    }
}

bool LoopbackServer::waitForStop (int ms)
{
    pollfd fd { wakePipe[0], POLLIN, 0 };
    // Used between trickled bytes: true as soon as the stop byte is in the pipe, false after ms
    // without it.
    return ::poll (&fd, 1, ms) > 0 || stopping.load();
}

void LoopbackServer::acceptLoop()
{
    for (;;)
    {
        pollfd fds[2] = { { listener, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        // Waits without limit on the listener and the stop pipe. A poll error or a stop ends the
        // loop.
        if (::poll (fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0 || stopping.load())
            return;

        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;

        const std::lock_guard<std::mutex> l (lock);
        // The count and the new worker are both updated under the lock, so mostOpenConnections is
        // the peak being served at once. The worker lowers the count when serve returns.
        mostOpenConnections = std::max (mostOpenConnections, ++openConnections);
        workers.emplace_back ([this, socket]
        {
            serve (socket);
            const std::lock_guard<std::mutex> done (lock);
            --openConnections;
        });
    }
}

void LoopbackServer::serve (int socket)
{
    // From here Connection owns the socket and closes it on every return path.
    Connection connection (socket, wakePipe[0], static_cast<SSL_CTX*> (tlsContext));

    if (connection.isTls())
    {
        const bool ok = connection.handshake (10000);
        (ok ? completedHandshakes : failedHandshakes)++;
        if (! ok)
            return;
    }

    std::string request;
    char buffer[4096];

    // Reads until the blank line that ends the headers, ignoring any body. A time-out, stop or
    // close before that drops the request without counting it.
    while (request.find ("\r\n\r\n") == std::string::npos)
    {
        const int n = connection.receive (buffer, sizeof (buffer), 10000);
        if (n <= 0)
            return;
        request.append (buffer, (size_t) n);
    }

    // "GET /path?query HTTP/1.1"
    const auto firstSpace = request.find (' ');
    const auto secondSpace = request.find (' ', firstSpace + 1);
    // For "GET /a?n=3 HTTP/1.1" the path is /a?n=3 and then /a, so queries never split counts or
    // routes.
    auto path = request.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    path = path.substr (0, path.find ('?'));

    Reply reply = status (404, "not found");
    {
        const std::lock_guard<std::mutex> l (lock);
        ++counts[path];
        if (auto it = replies.find (path); it != replies.end())
            reply = it->second;
    }

    if (reply.mode == Reply::Mode::silent)
    {
        // Keep the connection open without a word until the client gives up or the server stops.
        while (connection.receive (buffer, sizeof (buffer), 60 * 60 * 1000) > 0)
        {
        }
        return;
    }

    std::string head = "HTTP/1.1 " + std::to_string (reply.status) + " " + reason (reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // Without a length the client reads until the connection closes, which the Connection: close
    // header announces.
    if (reply.sendLength)
        head += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
    for (auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";

    // An answer goes out in one send. A trickle sends the body one byte at a time, waiting
    // trickleIntervalMs before each byte, and breaks off on a stop or a failed send.
    if (reply.mode == Reply::Mode::answer)
    {
        connection.sendAll (head + reply.body);
    }
    else if (connection.sendAll (head))
    {
        for (char c : reply.body)
            if (waitForStop (reply.trickleIntervalMs) || ! connection.sendAll (std::string (1, c)))
                break;
    }

    // Reached whenever a status line was attempted, even after a failed send.
    connection.finish();
}
} // namespace quillet::test
