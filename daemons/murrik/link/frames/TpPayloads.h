#pragma once
// Payloads of the diagnostic transport messages (UDS over the co-processor).

#include <QByteArray>
#include <QString>

// A data identifier alone: at least 2 bytes.
class cIcanTpDataId
{
public:
    cIcanTpDataId() { clear(); }
    void clear();
    void init(int id);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int dataId = 0;
};

// 58 ICAN_TP_READ_ID_IND: at least 3 bytes.
class cIcanTpReadIdInd : public cIcanTpDataId
{
public:
    cIcanTpReadIdInd() { clear(); }
    void clear();
    void init(int id, int buf);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    int bufnr = 0;
};

// 59 ICAN_TP_READ_ID_RESP: 7 bytes, then the data (at most 113 bytes) when tpbufLen is not 0.
class cIcanTpReadIdResp : public cIcanTpDataId
{
public:
    static constexpr int kMaxData = 113;

    cIcanTpReadIdResp() { clear(); }
    void clear();
    void init(int id, int buf, int bufMax, int len, int st, const QByteArray& d);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    int bufnr = 0;
    int bufnrMax = 0;
    int tpbufLen = 0;
    int status = 0;
    QByteArray data;
};

// 60 ICAN_TP_WRITE_ID_IND and 62 ICAN_TP_IOC_ID_IND: at least 7 bytes.
class cIcanTpWriteInd : public cIcanTpDataId
{
public:
    cIcanTpWriteInd() { clear(); }
    void clear();
    void init(int id, int buf, int bufMax, int len, const QByteArray& d);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    int bufnr = 0;
    int bufnrMax = 0;
    int tpbufLen = 0;
    QByteArray data;
};

// 61 ICAN_TP_WRITE_ID_RESP and 63 ICAN_TP_IOC_ID_RESP: 3 bytes.
class cIcanTpWriteResp : public cIcanTpDataId
{
public:
    cIcanTpWriteResp() { clear(); }
    void clear();
    void init(int id, int st);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    int status = 0;
};

// 66 ICAN_ISOTP_ID_IND: at least 8 bytes, the service byte first.
class cIcanRoutineControlInd
{
public:
    cIcanRoutineControlInd() { clear(); }
    void clear();
    void init(int svc, int id, int buf, int bufMax, int len, const QByteArray& d);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int service = 0;
    int dataId = 0;
    int bufnr = 0;
    int bufnrMax = 0;
    int tpbufLen = 0;
    QByteArray data;
};

// 67 ICAN_ISOTP_ID_RESP: 8 bytes and the data, not cut.
class cIcanIsoTpResp
{
public:
    cIcanIsoTpResp() { clear(); }
    void clear();
    void init(int svc, int id, int buf, int bufMax, int len, int st, int unused, const QByteArray& d);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    int service = 0;
    int dataId = 0;
    int bufnr = 0;
    int bufnrMax = 0;
    int tpbufLen = 0;
    int status = 0;
    int extra = 0; // taken by init, never encoded
    QByteArray data;
};
