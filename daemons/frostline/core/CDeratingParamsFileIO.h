#pragma once
// The derating parameter file: a JSON array of entries, each naming a group by "Key" with its
// factor, sampling interval and threshold. Loaded once at start; its values overwrite the
// store's defaults group by group. Nothing writes the file.

#include <QString>

class QJsonObject;
class iDatabase;

class CDeratingParam
{
public:
    QString Key;
    double ThresholdTemperature = 0.0;
    double DeratingFactor = 0.0;
    double SamplingInterval = 0.0;

    // True when the object names a key and carries the three numbers.
    bool fromJson(const QJsonObject& json);
};

class CDeratingParamsFileIO
{
public:
    explicit CDeratingParamsFileIO(iDatabase& store);

    void readFile(const QString& path);
    void parseContent(const QString& content);

private:
    iDatabase& m_store;
};
