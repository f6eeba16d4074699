#pragma once

// What the client and its TLS module (libtessaly-tls.so, all of the OpenSSL code) share. The
// client loads the module at the first TLS connection, so that a client that never connects
// over TLS never maps OpenSSL. Plain C++ and the standard library only: the module needs neither
// Qt nor the client's other headers. Everything runs on the thread that uses the connection.

#include <cstddef>
#include <memory>
#include <string>

namespace tessalytls {

// Raised whenever a declaration here changes: a module built for another version is not used.
constexpr int kInterfaceVersion = 1;

// How a step of the handshake, a read or a write went.
enum class Status {
    Done, // the handshake is finished, or `bytes` bytes were moved
    WantRead, // call again once the socket is readable
    WantWrite, // call again once the socket is writable
    Closed, // the world ended the stream (with TLS's closing message or without)
    SystemError, // the socket failed: `errorNumber`, 0 when the world just went away
    Failed, // TLS itself failed: `message`
};

struct Result {
    Status status = Status::Failed;
    std::size_t bytes = 0;
    int errorNumber = 0;
    std::string message; // OpenSSL's reasons, joined by "; "; may be empty
};

// The world's certificate once the handshake is done.
struct PeerCertificate {
    bool present = false; // false: the world showed none
    std::string sha256; // its SHA-256 digest, 32 raw bytes
    bool verified = false; // the system's authorities vouch for it and for the host
    std::string problem; // the verifier's words for what is wrong, when not verified
};

// One client connection over a connected socket that the caller owns and closes, after this.
class Connection {
public:
    virtual ~Connection() = default;
    virtual Result handshake() = 0;
    virtual PeerCertificate peerCertificate() = 0;
    virtual Result read(char *data, std::size_t size) = 0;
    // Decrypted bytes are held that no socket notification will announce.
    virtual bool hasPending() const = 0;
    virtual Result write(const char *data, std::size_t size) = 0;
    // Sends TLS's closing message if the socket takes it now; never waits.
    virtual void shutdown() = 0;
    // "TLSv1.3"
    virtual std::string protocol() const = 0;
};

class Library {
public:
    // A connection over the connected descriptor `fd` to `host`: a name (sent as the server name
    // and checked against the certificate) or, when `isAddress`, a numeric address that the
    // certificate must name. Null, with OpenSSL's reasons in `error`, when none can be made.
    virtual std::unique_ptr<Connection> connect(
        int fd, const std::string &host, bool isAddress, std::string &error)
        = 0;

protected:
    ~Library() = default;
};

} // namespace tessalytls

// The module's one exported function: its library, which lives as long as the process, or null
// when `interfaceVersion` is not the one it was built for.
#define TESSALY_TLS_ENTRY "tessaly_tls_library"
extern "C" {
using TessalyTlsEntry = tessalytls::Library *(*)(int interfaceVersion);
}
