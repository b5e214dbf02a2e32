#pragma once
// A port that records what the UDS application sends and answers from set values.

#include "ican/uds/cUdsCore.h"

#include <QMap>
#include <QString>

#include <vector>

struct SentToM4
{
    int type;
    int destination;
    QByteArray payload;
};

class UdsFakePort : public IUdsPort
{
public:
    void writeAnswer(const QByteArray& bytes) override { answers.push_back(bytes); }
    void sendToM4(int type, int destination, const QByteArray& payload) override
    {
        m4.push_back({type, destination, payload});
    }
    void startPendingTimer(int ms) override
    {
        timerRunning = true;
        timerMs = ms;
        ++timerStarts;
    }
    void stopPendingTimer() override { timerRunning = false; }
    QByteArray memMapValue(int item) override { return memory.value(item); }
    bool csrConfigExists() override { return configExists; }
    QString csrName() override { return QStringLiteral("KORAM-1"); }
    bool isPkiReady() override { return pkiReady; }
    void requestCsr(const QString& name, const QString& type) override
    {
        csrRequests.push_back(name + QLatin1Char('|') + type);
    }
    QString csr() override { return csrText; }

    // The last answer as spaced hex, or empty.
    QString last() const { return answers.empty() ? QString() : QString::fromLatin1(answers.back().toHex(' ')); }

    std::vector<QByteArray> answers;
    std::vector<SentToM4> m4;
    bool timerRunning = false;
    int timerMs = 0;
    int timerStarts = 0;
    QMap<int, QByteArray> memory;
    bool configExists = true;
    bool pkiReady = true;
    std::vector<QString> csrRequests;
    QString csrText;
};
