#pragma once
// The brand this station runs as, and the brand's feature flags and values. One object per
// process (instance()); it reads the branding directory, the feature list and the brand
// list once, at construction, and afterwards only answers from memory.

#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class cBranding : public QObject
{
    Q_OBJECT
public:
    enum eFeatures {
        __NO_FEATURE,
        HawkbitUpdateSettings,
        PowerSaving,
        TouchButtonControllerEnable,
        V2G_VAS,
        V2G_VAS_ANNOUNCE,
        V2G_VAS_Tavo_ILF,
        V2G_VAS_Tavo_BAP,
        V2G_VAS_Tavo_DIAG,
        V2G_VAS_ZQ_BPT,
        V2G_AutomaticPhaseSwitchThresholds,
        V2G_EVSE_ID_Format,
        V2G_Custom_SECC_CommunicationSetup_Performance_Time,
        V2G_ConsiderHMILimitsWithHEMS,
        OCPP16_StartTransactionExt,
        IANAPen,
        CEM_MQTT,
        CEM_ModbusRTU,
        CEM_Model,
        CEM,
        Calderan_BPT,
        Calderan_PVGridAnnounce,
        OCPP_DiagUploadWithServiceLogs,
        Calderan_Model,
        Calderan_Type,
        Calderan_DeviceName,
        PhaseSwitchAvailable,
        CustomPeriodicMeterValue,
        NetworkPriority,
        AutoChargeAuth,
        AutoCertificateCheck,
        OCPP_ExclusiveTLS,
        PE_V2G_VAS,
        OCPP_AutoOnboarding,
        OCPP_SwUpdateTLSConfig,
        OCPP_VendorName,
        ProductModelNamePerVariant,
        UpdateHistoryLogValue,
        Country_Selection,
        InitialV2GCertificateProvisioning,
        OCPP_CertRenewalPeriods,
        NginxUseOcppCert,
        SvcLogsDeletion,
        EnabledEichrechtUponAccessMode,
        SpecialSocketOutletStateHandling,
        OCPP_SecuredLogsUpload,
        DefaultAPN,
        MQTTClientService_Config,
        Mqtt_Darro_Enabled,
        LoadControlHEMSDisconnectedTimeout,
        IsLogUploadHttpRequestPUT,
        Default_GM_State_Off,
        __MAX_FEATURES
    };
    Q_ENUM(eFeatures)

    struct _FeatureData
    {
        bool enabled = false;
        QString value;
    };

    // The process's object, created on first use (again after it was deleted); safe when
    // several threads get there first at once.
    static QPointer<cBranding> instance();

    // Reads the branding sources now. Daemons use instance(); tests build their own.
    cBranding();
    ~cBranding() override;

    virtual bool checkFeature(eFeatures feature);
    virtual QString getFeatureValue(eFeatures feature);
    virtual QString getCurrentBrandData();
    virtual int getCurrentBrandId();
    virtual QString getCurrentBrandName();
    virtual QString getCurrentBrandFullname();
    // Runs the platform's brand-switch script; true once it ended normally with 0. Only the
    // three brand values change: the feature list stays that of the brand we started with.
    virtual bool setCurrentBrandId(int brandId);
    virtual int getBrandIdByName(QString brandName);
    virtual QString getBrandNameById(int brandId);
    virtual QString getBrandFullnameById(int brandId);

protected:
    // How long the brand-switch script may run.
    void setScriptTimeout(int milliseconds) { m_scriptTimeoutMs = milliseconds; }

private:
    void initCurrentBrandName();
    void initCurrentBrandFeatureList();
    void initBrandsList();

    quint32 m_currentBrandId = quint32(-1);
    QString m_currentBrandName;
    QString m_currentBrandFullName;
    QMap<cBranding::eFeatures, cBranding::_FeatureData> m_features;
    QJsonArray m_brandsList;
    int m_scriptTimeoutMs = 30000;

    static QPointer<cBranding> _instance;
};
