// Plain functions over the crypto module for the signature code: SHA-256 in steps, and
// ECDSA signing and verification with raw keys. Each returns 0 for success.
#pragma once

#include <cryptopp/sha.h>

#include <cstdint>

#define ESL_ERC_NO_ERROR 0u
#define ESL_ERC_PARAMETER_INVALID 1u
#define ESL_ERC_WS_STATE_INVALID 2u

#define CRYPTO_E_OK 0u
#define CRYPTO_E_NOT_OK 1u

// Holds the hash object between init and finalize; belongs to its caller.
struct esl_WorkSpaceSHA256
{
    alignas(CryptoPP::SHA256) unsigned char hashObject[sizeof(CryptoPP::SHA256)];
    bool active;
};

// Unused by the functions; kept for the callers' layout.
struct Crypto_EcdsaWorkspaceType
{
    uint8_t reserved;
};

extern "C" {

uint8_t esl_initWorkSpaceHeader(esl_WorkSpaceSHA256* workspace, uint32_t size, void* watchdog);
uint8_t esl_initSHA256(esl_WorkSpaceSHA256* workspace);
uint8_t esl_updateSHA256(esl_WorkSpaceSHA256* workspace, uint32_t length, const uint8_t* data);
// Writes the 32-byte digest and ends the hash: the next one starts with esl_initSHA256.
uint8_t esl_finalizeSHA256(esl_WorkSpaceSHA256* workspace, uint8_t* digest);

// signature holds 64 bytes; signatureLength: the capacity on entry, the length after.
uint8_t Crypto_GenerateEcdsaSignature(Crypto_EcdsaWorkspaceType* workspace, uint8_t* signature,
                                      const uint8_t* privateKey, const uint8_t* message, uint16_t* signatureLength,
                                      uint16_t privateKeyLength, uint16_t messageLength);
// 0 for a valid signature.
uint8_t Crypto_ValidateEcdsaSignature(Crypto_EcdsaWorkspaceType* workspace, const uint8_t* signature,
                                      const uint8_t* publicKey, const uint8_t* message, uint16_t signatureLength,
                                      uint16_t publicKeyLength, uint16_t messageLength);
}
