#pragma once
// The stand-in meter's signing key: a fresh P-256 key per run, so no key is built in. The
// meter signs the payload of each signed reading (ECDSA with SHA-256, DER signature) and
// shows the key's public half on its name plate (DER SubjectPublicKeyInfo).

#include <QByteArray>

#include <memory>

namespace standin {

class MeterSigner
{
public:
    MeterSigner();
    ~MeterSigner();
    MeterSigner(const MeterSigner&) = delete;
    MeterSigner& operator=(const MeterSigner&) = delete;

    bool isValid() const { return m_key != nullptr; }
    QByteArray publicKeyDer() const;
    // Empty when signing failed.
    QByteArray sign(const QByteArray& payload) const;

private:
    struct KeyDeleter
    {
        void operator()(void* key) const;
    };
    std::unique_ptr<void, KeyDeleter> m_key;
};

} // namespace standin
