#pragma once
// AES-256-CBC with PKCS#7 padding for the content dump: the pass phrase's Latin-1 codes,
// zero-padded to 32 bytes, are the key; the IV is fixed so that stations exchange dumps.
// Without state; key and plain buffers are cleansed before release.

#include "lmdb_db/DBErrorCode.h"

#include <QByteArray>
#include <QString>

class cContentCipher
{
public:
    static constexpr int kMinPassPhrase = 8;
    static constexpr int kMaxPassPhrase = 32;

    DBErrorCode encryptText(const QString& passPhrase, const QByteArray& plain, QByteArray& cipher) const;
    // The plain text ends at its first zero byte.
    DBErrorCode decryptText(const QString& passPhrase, const QByteArray& cipher, QByteArray& plain) const;

    DBErrorCode aesEncrypt(const unsigned char* key, const QByteArray& in, QByteArray& out) const;
    DBErrorCode aesDecrypt(const unsigned char* key, const QByteArray& in, QByteArray& out) const;
};

// Overwrites the bytes before the buffer is released.
void cleanse(QByteArray& bytes);
