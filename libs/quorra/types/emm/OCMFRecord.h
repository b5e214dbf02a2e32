#pragma once
// The payload of a signed reading in the Open Charge Metering Format, as a daemon sends it to
// the energy-meter service (method requestOCMFRecord) to have the meter sign it. The record
// writes the payload only; it has no payload reader.
//
// GetPayload object (keys sorted by the JSON classes; optional keys marked []):
//   {"CI":"..","CT":"EVSEID","FV":"1.0","GI":"..","GS":"..",["GV":".."],"ID":"..",
//    ["IF":["RFID_PLAIN","OCPP_RS"]],["IL":"VERIFIED"],"IS":true,"IT":"ISO14443",
//    ["MF":".."],["MM":".."],"MS":"..",["MV":".."],"PG":"T0",
//    "RD":[{"EF":"","RI":"1-b:1.8.0","RT":"AC","RU":"kWh","RV":1.5,"ST":"OK",
//           "TM":"2026-12-17T07:20:05Z","TX":"B"}],["TT":".."]}
// GetPayloadWithFixedSequenceOfFields writes the keys in a fixed order instead, always with
// "MV", "MM", "MF", "CF" (the gateway version) and the constant loss-compensation object
//   "LC":{"LN": "cable1","LI": 1,"LR": 0,"LU": "mOhm"}
// and escapes control characters in texts ("\n", "\u0001", ...).

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace emm {

class OCMFRecord
{
public:
    // Identification level ("IL"); Undefined is never written (the key is left out).
    enum class IdentStatus : int {
        UNDEFINED = -1,
        NONE = 0,
        HEARSAY = 1,
        TRUSTED = 2,
        VERIFIED = 10,
        CERTIFIED = 20,
        SECURE = 21,
        MISMATCH = 200,
        INVALID = 201,
        OUTDATED = 202,
        UNKNOWN = 203,
    };

    // Identification type ("IT").
    enum class IdentType : int {
        NONE = 0,
        DENIED = 1,
        UNDEFINED = 2,
        ISO14443 = 10,
        ISO15693 = 11,
        EMAID = 20,
        EVCCID = 21,
        EVCOID = 30,
        ISO7812 = 40,
        CARD_TXN_NR = 50,
        CENTRAL = 60,
        CENTRAL_1 = 61,
        CENTRAL_2 = 62,
        LOCAL = 70,
        LOCAL_1 = 71,
        LOCAL_2 = 72,
        PHONE_NUMBER = 80,
        KEY_CODE = 90,
    };

    // Identification flags ("IF"); -1 means not set.
    enum class RFIDAssociation : int { NotSet = -1, RFID_NONE = 0, RFID_PLAIN = 1, RFID_RELATED = 2, RFID_PSK = 3 };
    enum class OCPPAssociation : int {
        NotSet = -1,
        OCPP_NONE = 0,
        OCPP_RS = 1,
        OCPP_RS_TLS = 2,
        OCPP_CERTIFIED = 3,
        OCPP_AUTH = 4,
        OCPP_AUTH_TLS = 5,
        OCPP_CACHE = 6,
        OCPP_WHITELIST = 7,
    };
    enum class ISO15118Association : int { NotSet = -1, ISO15118_NONE = 0, ISO15118_PNC = 1 };
    // PLMN_RING_2 is written as "PLMN_RING" too; reading "PLMN_RING" gives PLMN_RING.
    enum class PLMNUserAssoc : int { NotSet = -1, PLMN_NONE = 0, PLMN_RING = 1, PLMN_RING_2 = 2 };

    // Reading reason ("TX"): B, E, C, _X, _L, _R, _A, _P, S, T; NotSet is written as "".
    enum class ReadingReason : int { NotSet = 0, B = 1, E = 2, C = 3, X = 4, L = 5, R = 6, A = 7, P = 8, S = 9, T = 10 };

    enum class CurrentType : int { AC = 1, DC = 2 };

    // Meter status ("ST").
    enum class EMState : int {
        NOT_PRESENT = 0,
        OK = 1,
        TIMEOUT = 2,
        DISCONNECTED = 3,
        NOT_FOUND = 4,
        MANIPULATED = 5,
        EXCHANGED = 6,
        INCOMPATIBLE = 7,
        OUT_OF_RANGE = 8,
        SUBSTITUTE = 9,
        OTHER_ERROR = 10,
        READ_ERROR = 11,
    };

    // Texts of OCMF's signature algorithm and encoding, for users of the record.
    enum class SignatureAlgorithm : int {
        ECDSA_secp256r1_SHA256 = 0,
        ECDSA_secp192k1_SHA256 = 1,
        ECDSA_secp256k1_SHA256 = 2,
        ECDSA_secp192r1_SHA256 = 3,
        ECDSA_brainpool256r1_SHA256 = 4,
        ECDSA_secp384r1_SHA256 = 5,
        ECDSA_brainpool384r1_SHA256 = 6,
    };
    enum class SignatureEncoding : int { hex = 0, base64 = 1 };

    struct IdentificationFlags
    {
        RFIDAssociation RFID = RFIDAssociation::NotSet;
        OCPPAssociation OCPP = OCPPAssociation::NotSet;
        ISO15118Association ISO15118 = ISO15118Association::NotSet;
        PLMNUserAssoc PLMN = PLMNUserAssoc::NotSet;

        // The texts of the set flags, in the order RFID, OCPP, ISO 15118, PLMN.
        QJsonArray ToJSON() const;
        // Each kind takes the first text it knows; flags without a text keep their values.
        // True when every text was taken.
        bool SetJSON(const QJsonArray& texts);
    };

    struct Reading
    {
        QDateTime TM;                             // "TM", ISO 8601, "" when null
        ReadingReason TX = ReadingReason::NotSet; // "TX"
        double RV = 0;                            // "RV" value
        QString RI;                               // "RI" OBIS code
        QString RU;                               // "RU" unit
        CurrentType RT = CurrentType::AC;         // "RT"
        QString EF;                               // "EF" error flags
        EMState ST = EMState::NOT_PRESENT;        // "ST"

        // All eight keys, always.
        QJsonObject ToJSON() const;
    };

    QString FV = QStringLiteral("1.0");
    QString GI;
    QString GS;
    QString GV;
    int paginationKind = 1; // 0 fiscal ("F"), 1 transaction ("T")
    quint64 paginationCounter = 0;
    QString MV;
    QString MM;
    QString MS;
    QString MF;
    bool IS = false;
    IdentStatus IL = IdentStatus::UNDEFINED;
    IdentificationFlags IF;
    IdentType IT = IdentType::NONE;
    QString ID;
    QString CT;
    QString CI;
    QString TT;
    QList<Reading> RD;

    // "F" or "T" followed by the counter; a null text for any other kind.
    QString PG() const;
    // Adds the payload's keys to the caller's object.
    void GetPayload(QJsonObject& payload) const;
    // Replaces the caller's bytes with the payload as UTF-8 text in the fixed key order.
    void GetPayloadWithFixedSequenceOfFields(QByteArray& payload) const;

    // Texts of the tables; a value outside its table gives "".
    static const char* ToString(IdentStatus value);
    static const char* ToString(IdentType value);
    static const char* ToString(RFIDAssociation value);
    static const char* ToString(OCPPAssociation value);
    static const char* ToString(ISO15118Association value);
    static const char* ToString(PLMNUserAssoc value);
    static const char* ToString(ReadingReason value);
    static const char* ToString(CurrentType value);
    static const char* ToString(EMState value);
    static const char* ToString(SignatureAlgorithm value);
    static const char* ToString(SignatureEncoding value);

    // Case-insensitive; false and the output untouched when no row matches.
    static bool FromString(const QString& text, IdentStatus& value);
    static bool FromString(const QString& text, IdentType& value);
    static bool FromString(const QString& text, RFIDAssociation& value);
    static bool FromString(const QString& text, OCPPAssociation& value);
    static bool FromString(const QString& text, ISO15118Association& value);
    static bool FromString(const QString& text, PLMNUserAssoc& value);
};

} // namespace emm
