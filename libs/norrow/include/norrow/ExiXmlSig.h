/* XML signatures (xmldsig-core, schema set 1): the subset ISO 15118-2 carries. Texts and
 * binaries are held whole (the schema bounds none of them); optional members have a flag. */
#ifndef NORROW_EXI_XMLSIG_H
#define NORROW_EXI_XMLSIG_H

#include "norrow/Exi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EXI_XMLSIG_MAX_REFERENCES 16u
#define EXI_XMLSIG_MAX_TRANSFORMS 2u
#define EXI_XMLSIG_MAX_X509_DATA_ITEMS 8u

typedef Exi_StringType Exi_XMLSIG_AttributeAlgorithmType;
typedef Exi_StringType Exi_XMLSIG_AttributeIdType;
typedef Exi_StringType Exi_XMLSIG_AttributeType; /* the Type attribute of a Reference */
typedef Exi_StringType Exi_XMLSIG_AttributeURIType;
typedef Exi_StringType Exi_XMLSIG_stringType;
typedef Exi_StringType Exi_XMLSIG_IDType;
typedef Exi_BinaryType Exi_XMLSIG_base64BinaryType;
typedef Exi_BinaryType Exi_XMLSIG_DigestValueType;

typedef struct Exi_XMLSIG_CanonicalizationMethodType
{
    Exi_XMLSIG_AttributeAlgorithmType* Algorithm;
    Exi_GenericElementType* ANY;
    uint8_t ANYFlag;
} Exi_XMLSIG_CanonicalizationMethodType;

typedef Exi_XMLSIG_CanonicalizationMethodType Exi_XMLSIG_DigestMethodType;

typedef struct Exi_XMLSIG_SignatureMethodType
{
    Exi_XMLSIG_AttributeAlgorithmType* Algorithm;
    Exi_GenericElementType* ANY;
    Exi_BigIntType* HMACOutputLength;
    uint8_t ANYFlag;
    uint8_t HMACOutputLengthFlag;
} Exi_XMLSIG_SignatureMethodType;

typedef struct Exi_XMLSIG_TransformChoiceType
{
    union {
        Exi_XMLSIG_stringType* XPath;
        Exi_GenericElementType* ANY;
    } ChoiceValue;
    struct Exi_XMLSIG_TransformChoiceType* NextChoiceElementPtr;
    uint8_t ANYFlag;
    uint8_t XPathFlag;
} Exi_XMLSIG_TransformChoiceType;

typedef struct Exi_XMLSIG_TransformType
{
    Exi_XMLSIG_AttributeAlgorithmType* Algorithm;
    Exi_XMLSIG_TransformChoiceType* ChoiceElement;
    struct Exi_XMLSIG_TransformType* NextTransformPtr;
    uint8_t ChoiceElementFlag;
} Exi_XMLSIG_TransformType;

typedef struct Exi_XMLSIG_TransformsType
{
    Exi_XMLSIG_TransformType* Transform; /* 1..2 linked through NextTransformPtr */
} Exi_XMLSIG_TransformsType;

typedef struct Exi_XMLSIG_ReferenceType
{
    Exi_XMLSIG_DigestMethodType* DigestMethod;
    Exi_XMLSIG_DigestValueType* DigestValue;
    Exi_XMLSIG_AttributeIdType* Id;
    struct Exi_XMLSIG_ReferenceType* NextReferencePtr;
    Exi_XMLSIG_TransformsType* Transforms;
    Exi_XMLSIG_AttributeType* Type;
    Exi_XMLSIG_AttributeURIType* URI;
    uint8_t IdFlag;
    uint8_t TransformsFlag;
    uint8_t TypeFlag;
    uint8_t URIFlag;
} Exi_XMLSIG_ReferenceType;

typedef struct Exi_XMLSIG_SignedInfoType
{
    Exi_XMLSIG_CanonicalizationMethodType* CanonicalizationMethod;
    Exi_XMLSIG_AttributeIdType* Id;
    Exi_XMLSIG_ReferenceType* Reference; /* 1..16 linked through NextReferencePtr */
    Exi_XMLSIG_SignatureMethodType* SignatureMethod;
    uint8_t IdFlag;
} Exi_XMLSIG_SignedInfoType;

typedef struct Exi_XMLSIG_SignatureValueType
{
    Exi_XMLSIG_AttributeIdType* Id;
    Exi_BinaryType Value;
    uint8_t IdFlag;
} Exi_XMLSIG_SignatureValueType;

typedef struct Exi_XMLSIG_X509IssuerSerialType
{
    struct Exi_XMLSIG_X509IssuerSerialType* NextX509IssuerSerialPtr;
    Exi_XMLSIG_stringType* X509IssuerName;
    Exi_BigIntType* X509SerialNumber;
} Exi_XMLSIG_X509IssuerSerialType;

typedef struct Exi_XMLSIG_X509DataChoiceType
{
    union {
        Exi_XMLSIG_X509IssuerSerialType* X509IssuerSerial;
        Exi_XMLSIG_base64BinaryType* X509SKI;
        Exi_XMLSIG_stringType* X509SubjectName;
        Exi_XMLSIG_base64BinaryType* X509Certificate;
        Exi_XMLSIG_base64BinaryType* X509CRL;
        Exi_GenericElementType* ANY;
    } ChoiceValue;
    struct Exi_XMLSIG_X509DataChoiceType* NextChoiceElementPtr;
    uint8_t ANYFlag;
    uint8_t X509CRLFlag;
    uint8_t X509CertificateFlag;
    uint8_t X509IssuerSerialFlag;
    uint8_t X509SKIFlag;
    uint8_t X509SubjectNameFlag;
} Exi_XMLSIG_X509DataChoiceType;

typedef struct Exi_XMLSIG_X509DataType
{
    Exi_XMLSIG_X509DataChoiceType* ChoiceElement; /* 1..8 linked through NextChoiceElementPtr */
} Exi_XMLSIG_X509DataType;

typedef struct Exi_XMLSIG_KeyInfoChoiceType
{
    union {
        Exi_XMLSIG_X509DataType* X509Data;
        Exi_XMLSIG_stringType* KeyName;
        Exi_GenericElementType* Other; /* KeyValue, RetrievalMethod, PGPData, SPKIData, MgmtData, ANY */
    } ChoiceValue;
    struct Exi_XMLSIG_KeyInfoChoiceType* NextChoiceElementPtr;
    uint8_t ANYFlag;
    uint8_t KeyNameFlag;
    uint8_t KeyValueFlag;
    uint8_t MgmtDataFlag;
    uint8_t PGPDataFlag;
    uint8_t RetrievalMethodFlag;
    uint8_t SPKIDataFlag;
    uint8_t X509DataFlag;
} Exi_XMLSIG_KeyInfoChoiceType;

typedef struct Exi_XMLSIG_KeyInfoType
{
    Exi_XMLSIG_KeyInfoChoiceType* ChoiceElement;
    Exi_XMLSIG_AttributeIdType* Id;
    uint8_t IdFlag;
} Exi_XMLSIG_KeyInfoType;

typedef struct Exi_XMLSIG_SignatureType
{
    Exi_XMLSIG_AttributeIdType* Id;
    Exi_XMLSIG_KeyInfoType* KeyInfo;
    Exi_GenericElementType* Object;
    Exi_XMLSIG_SignatureValueType* SignatureValue;
    Exi_XMLSIG_SignedInfoType* SignedInfo;
    uint8_t IdFlag;
    uint8_t KeyInfoFlag;
    uint8_t ObjectFlag;
} Exi_XMLSIG_SignatureType;

void Exi_Encode_XMLSIG_CanonicalizationMethod(Exi_EncodeWorkspaceType* ws,
                                              const Exi_XMLSIG_CanonicalizationMethodType* record);
void Exi_Encode_XMLSIG_DigestMethod(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_DigestMethodType* record);
void Exi_Encode_XMLSIG_DigestValue(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_DigestValueType* record);
void Exi_Encode_XMLSIG_SignatureMethod(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignatureMethodType* record);
void Exi_Encode_XMLSIG_SignatureValue(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignatureValueType* record);
void Exi_Encode_XMLSIG_Transform(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_TransformType* record);
void Exi_Encode_XMLSIG_Transforms(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_TransformsType* record);
void Exi_Encode_XMLSIG_Reference(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_ReferenceType* record);
void Exi_Encode_XMLSIG_SignedInfo(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignedInfoType* record);
void Exi_Encode_XMLSIG_X509IssuerSerial(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_X509IssuerSerialType* record);
void Exi_Encode_XMLSIG_X509Data(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_X509DataType* record);
void Exi_Encode_XMLSIG_KeyInfo(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_KeyInfoType* record);
void Exi_Encode_XMLSIG_Signature(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignatureType* record);
void Exi_Encode_XMLSIG_AttributeAlgorithm(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeAlgorithmType* value);
void Exi_Encode_XMLSIG_AttributeId(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeIdType* value);
void Exi_Encode_XMLSIG_Attribute(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeType* value);
void Exi_Encode_XMLSIG_AttributeURI(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeURIType* value);
void Exi_Encode_XMLSIG_SchemaRoot(Exi_EncodeWorkspaceType* ws);
void Exi_Encode_XMLSIG_SchemaFragment(Exi_EncodeWorkspaceType* ws);

void Exi_Decode_SchemaSet_XMLSIG(Exi_DecodeWorkspaceType* ws);
void Exi_Decode_XMLSIG_CanonicalizationMethod(Exi_DecodeWorkspaceType* ws,
                                              Exi_XMLSIG_CanonicalizationMethodType** target);
void Exi_Decode_XMLSIG_DigestMethod(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_DigestMethodType** target);
void Exi_Decode_XMLSIG_DigestValue(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_DigestValueType** target);
void Exi_Decode_XMLSIG_SignatureMethod(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignatureMethodType** target);
void Exi_Decode_XMLSIG_SignatureValue(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignatureValueType** target);
void Exi_Decode_XMLSIG_Transform(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_TransformType** target);
void Exi_Decode_XMLSIG_Transforms(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_TransformsType** target);
void Exi_Decode_XMLSIG_Reference(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_ReferenceType** target);
void Exi_Decode_XMLSIG_SignedInfo(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignedInfoType** target);
void Exi_Decode_XMLSIG_X509IssuerSerial(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_X509IssuerSerialType** target);
void Exi_Decode_XMLSIG_X509Data(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_X509DataType** target);
void Exi_Decode_XMLSIG_KeyInfo(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_KeyInfoType** target);
void Exi_Decode_XMLSIG_Signature(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignatureType** target);
void Exi_Decode_XMLSIG_AttributeAlgorithm(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeAlgorithmType** target);
void Exi_Decode_XMLSIG_AttributeId(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeIdType** target);
void Exi_Decode_XMLSIG_Attribute(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeType** target);
void Exi_Decode_XMLSIG_AttributeURI(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeURIType** target);

/* Value coders shared with the ISO Parameter: characters code, then the value. */
void Exi_Encode_string(Exi_EncodeWorkspaceType* ws, const Exi_StringType* value);
void Exi_Encode_base64Binary(Exi_EncodeWorkspaceType* ws, const Exi_BinaryType* value);
void Exi_Encode_ID(Exi_EncodeWorkspaceType* ws, const Exi_StringType* value);
void Exi_Decode_string(Exi_DecodeWorkspaceType* ws, Exi_StringType** target);
void Exi_Decode_base64Binary(Exi_DecodeWorkspaceType* ws, Exi_BinaryType** target);
void Exi_Decode_ID(Exi_DecodeWorkspaceType* ws, Exi_StringType** target);

#ifdef __cplusplus
}
#endif

#endif
