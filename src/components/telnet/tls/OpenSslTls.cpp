// The TLS module: OpenSSL behind the client's plain interface.
#include "TlsModuleApi.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>

namespace {

// OpenSSL's own socket writes raise SIGPIPE on a connection the world has dropped; the error
// that write returns says the same without ending the program.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current { };
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

std::string tlsErrors()
{
    std::string reasons;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        const char *reason = ERR_reason_error_string(code);
        if (!reasons.empty())
            reasons += "; ";
        reasons += reason ? reason : text;
    }
    return reasons;
}

int clampedSize(std::size_t size) { return int(std::min<std::size_t>(size, INT_MAX)); }

class OpenSslConnection final : public tessalytls::Connection {
public:
    explicit OpenSslConnection(SSL *ssl)
        : m_ssl(ssl)
    {
    }
    ~OpenSslConnection() override
    {
        SSL_free(m_ssl);
        ERR_clear_error();
    }

    tessalytls::Result handshake() override
    {
        ERR_clear_error();
        errno = 0;
        const int rc = SSL_connect(m_ssl);
        if (rc == 1)
            return { tessalytls::Status::Done, 0, 0, {} };
        const int error = SSL_get_error(m_ssl, rc);
        if (error == SSL_ERROR_WANT_READ)
            return { tessalytls::Status::WantRead, 0, 0, {} };
        if (error == SSL_ERROR_WANT_WRITE)
            return { tessalytls::Status::WantWrite, 0, 0, {} };
        const int errorNumber = errno;
        return { tessalytls::Status::Failed, 0, errorNumber, tlsErrors() };
    }

    tessalytls::PeerCertificate peerCertificate() override
    {
        tessalytls::PeerCertificate result;
        X509 *certificate = SSL_get1_peer_certificate(m_ssl);
        if (!certificate)
            return result;
        result.present = true;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        X509_digest(certificate, EVP_sha256(), digest, &length);
        X509_free(certificate);
        result.sha256.assign(reinterpret_cast<const char *>(digest), length);
        const long verdict = SSL_get_verify_result(m_ssl);
        result.verified = verdict == X509_V_OK;
        if (!result.verified)
            result.problem = X509_verify_cert_error_string(verdict);
        return result;
    }

    tessalytls::Result read(char *data, std::size_t size) override
    {
        ERR_clear_error();
        errno = 0;
        const int n = SSL_read(m_ssl, data, clampedSize(size));
        if (n > 0)
            return { tessalytls::Status::Done, std::size_t(n), 0, {} };
        return failure(n);
    }

    bool hasPending() const override { return SSL_has_pending(m_ssl) == 1; }

    tessalytls::Result write(const char *data, std::size_t size) override
    {
        ERR_clear_error();
        errno = 0;
        const int n = SSL_write(m_ssl, data, clampedSize(size));
        if (n > 0)
            return { tessalytls::Status::Done, std::size_t(n), 0, {} };
        return failure(n);
    }

    void shutdown() override
    {
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }

    std::string protocol() const override { return SSL_get_version(m_ssl); }

private:
    tessalytls::Result failure(int rc)
    {
        switch (SSL_get_error(m_ssl, rc)) {
        case SSL_ERROR_WANT_READ:
            return { tessalytls::Status::WantRead, 0, 0, {} };
        case SSL_ERROR_WANT_WRITE:
            return { tessalytls::Status::WantWrite, 0, 0, {} };
        case SSL_ERROR_ZERO_RETURN:
            return { tessalytls::Status::Closed, 0, 0, {} };
        case SSL_ERROR_SYSCALL:
            return { tessalytls::Status::SystemError, 0, errno, {} };
        default:
            return { tessalytls::Status::Failed, 0, 0, tlsErrors() };
        }
    }

    SSL *m_ssl;
};

class OpenSslLibrary final : public tessalytls::Library {
public:
    std::unique_ptr<tessalytls::Connection> connect(
        int fd, const std::string &host, bool isAddress, std::string &error) override
    {
        ignoreBrokenPipes();
        ERR_clear_error();
        SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        if (!context) {
            error = tlsErrors();
            return nullptr;
        }
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        // The system's authorities (SSL_CERT_FILE and SSL_CERT_DIR may name others). The verdict
        // is read after the handshake, so that a certificate they do not vouch for can be put to
        // the player.
        SSL_CTX_set_default_verify_paths(context);
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
        // Many worlds close the connection without TLS's closing message: that is an end, not
        // an error.
        SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL *ssl = SSL_new(context);
        SSL_CTX_free(context);
        if (!ssl) {
            error = tlsErrors();
            return nullptr;
        }
        SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_set_fd(ssl, fd);
        if (isAddress) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            SSL_set1_host(ssl, host.c_str());
        }
        return std::make_unique<OpenSslConnection>(ssl);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) tessalytls::Library *tessaly_tls_library(
    int interfaceVersion)
{
    static OpenSslLibrary library;
    return interfaceVersion == tessalytls::kInterfaceVersion ? &library : nullptr;
}
