#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quillet::test
{
namespace
{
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

LoopbackServer::LoopbackServer()
{
    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return;

    const int s = bindLoopback (boundPort);
    if (s < 0 || ::listen (s, 64) != 0)
    {
        if (s >= 0)
            ::close (s);
        return;
    }

    listener = s;
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stop();
    for (int fd : wakePipe)
        if (fd >= 0)
            ::close (fd);
}

std::string LoopbackServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (boundPort) + path;
}

void LoopbackServer::route (const std::string& path, Reply reply)
{
    const std::lock_guard<std::mutex> l (lock);
    replies[path] = std::move (reply);
}

int LoopbackServer::requestsFor (const std::string& path) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto it = counts.find (path);
    return it == counts.end() ? 0 : it->second;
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
    if (stopping.exchange (true))
        return;

    if (wakePipe[1] >= 0)
        (void) ::write (wakePipe[1], "x", 1);   // never read: every poller sees it from now on

    if (acceptor.joinable())
        acceptor.join();

    std::vector<std::thread> toJoin;
    {
        const std::lock_guard<std::mutex> l (lock);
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
    return ::poll (&fd, 1, ms) > 0 || stopping.load();
}

void LoopbackServer::acceptLoop()
{
    for (;;)
    {
        pollfd fds[2] = { { listener, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0 || stopping.load())
            return;

        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        const std::lock_guard<std::mutex> l (lock);
        workers.emplace_back ([this, connection] { serve (connection); });
    }
}

bool LoopbackServer::sendAll (int connection, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size())
    {
        const auto n = ::send (connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return true;
}

void LoopbackServer::serve (int connection)
{
    std::string request;
    char buffer[4096];

    while (request.find ("\r\n\r\n") == std::string::npos)
    {
        pollfd fds[2] = { { connection, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, 10000) <= 0 || (fds[1].revents & POLLIN) != 0)
        {
            ::close (connection);
            return;
        }

        const auto n = ::recv (connection, buffer, sizeof (buffer), 0);
        if (n <= 0)
        {
            ::close (connection);
            return;
        }
        request.append (buffer, (size_t) n);
    }

    // "GET /path?query HTTP/1.1"
    const auto firstSpace = request.find (' ');
    const auto secondSpace = request.find (' ', firstSpace + 1);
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
        for (;;)
        {
            pollfd fds[2] = { { connection, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            if (::poll (fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0)
                break;
            if (::recv (connection, buffer, sizeof (buffer), 0) <= 0)
                break;
        }
        ::close (connection);
        return;
    }

    std::string head = "HTTP/1.1 " + std::to_string (reply.status) + " " + reason (reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.sendLength)
        head += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
    for (auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";

    if (reply.mode == Reply::Mode::answer)
    {
        sendAll (connection, head + reply.body);
    }
    else if (sendAll (connection, head))
    {
        for (char c : reply.body)
            if (waitForStop (reply.trickleIntervalMs) || ! sendAll (connection, std::string (1, c)))
                break;
    }

    ::shutdown (connection, SHUT_WR);
    // Let the client read everything before the socket goes.
    pollfd fds[2] = { { connection, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
    if (::poll (fds, 2, 2000) > 0 && (fds[0].revents & POLLIN) != 0)
        (void) ::recv (connection, buffer, sizeof (buffer), 0);
    ::close (connection);
}
} // namespace quillet::test
