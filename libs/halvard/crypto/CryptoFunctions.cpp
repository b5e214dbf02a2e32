/*
 * Offers C entry points over Crypto++: a stepwise SHA-256 kept inside the caller's workspace, and
 * one-shot ECDSA signing and checking. A hash goes through init, any number of updates and
 * finalize, with the workspace's active flag recording whether a live hash object sits in its raw
 * storage. The ECDSA calls keep nothing between them: each builds its own module, loads the key it
 * was given and uses it once.
 */
#include "halvard/CryptoFunctions.h"

#include "halvard/VCryptoModule.h"

#include <new>

namespace {

CryptoPP::SHA256* hashOf(esl_WorkSpaceSHA256* workspace)
{
    // The object was made in raw bytes by placement new, so the pointer is laundered; it may be
    // used only while active is set.
    return std::launder(reinterpret_cast<CryptoPP::SHA256*>(workspace->hashObject));
}

} // namespace

extern "C" uint8_t esl_initWorkSpaceHeader(esl_WorkSpaceSHA256* workspace, uint32_t size, void* watchdog)
{
    return ESL_ERC_NO_ERROR;
}

extern "C" uint8_t esl_initSHA256(esl_WorkSpaceSHA256* workspace)
{
    if (workspace == nullptr)
        return ESL_ERC_PARAMETER_INVALID;
    // The hash object holds no heap: one begun and never finished is simply started anew.
    new (workspace->hashObject) CryptoPP::SHA256();
    workspace->active = true;
    return ESL_ERC_NO_ERROR;
}

extern "C" uint8_t esl_updateSHA256(esl_WorkSpaceSHA256* workspace, uint32_t length, const uint8_t* data)
{
    if (workspace == nullptr || (data == nullptr && length != 0))
        return ESL_ERC_PARAMETER_INVALID;
    // Without a begun hash the data is dropped and the call still succeeds; finalize is what
    // reports the state.
    if (workspace->active)
        hashOf(workspace)->Update(data, length);
    return ESL_ERC_NO_ERROR;
}

extern "C" uint8_t esl_finalizeSHA256(esl_WorkSpaceSHA256* workspace, uint8_t* digest)
{
    if (workspace == nullptr || digest == nullptr)
        return ESL_ERC_PARAMETER_INVALID;
    // Without a hash begun there is no digest to give.
    if (!workspace->active)
        return ESL_ERC_WS_STATE_INVALID;
    CryptoPP::SHA256* hash = hashOf(workspace);
    hash->Final(digest);
    hash->~SHA256();
    // A second finalize now gets the state error instead of touching the destroyed object.
    workspace->active = false;
    return ESL_ERC_NO_ERROR;
}

extern "C" uint8_t Crypto_GenerateEcdsaSignature(Crypto_EcdsaWorkspaceType* workspace, uint8_t* signature,
                                                 const uint8_t* privateKey, const uint8_t* message,
                                                 uint16_t* signatureLength, uint16_t privateKeyLength,
                                                 uint16_t messageLength)
{
    if (privateKey == nullptr)
        return CRYPTO_E_NOT_OK;
    VCryptoModule module;
    // SecByteBlock wipes the copy when it goes.
    const CryptoPP::SecByteBlock key(privateKey, privateKeyLength);
    // On entry signatureLength holds the room in signature, at least 64 bytes; on success it holds
    // the bytes written.
    return module.ECDSA_SetPrivateKey(key) && module.ECDSA_Sign(signature, signatureLength, message, messageLength)
               ? CRYPTO_E_OK
               : CRYPTO_E_NOT_OK;
}

extern "C" uint8_t Crypto_ValidateEcdsaSignature(Crypto_EcdsaWorkspaceType* workspace, const uint8_t* signature,
                                                 const uint8_t* publicKey, const uint8_t* message,
                                                 uint16_t signatureLength, uint16_t publicKeyLength,
                                                 uint16_t messageLength)
{
    if (publicKey == nullptr)
        return CRYPTO_E_NOT_OK;
    VCryptoModule module;
    const CryptoPP::SecByteBlock key(publicKey, publicKeyLength);
    return module.ECDSA_SetPublicKey(key) && module.ECDSA_Verify(message, messageLength, signature, signatureLength)
               ? CRYPTO_E_OK
               : CRYPTO_E_NOT_OK;
}
