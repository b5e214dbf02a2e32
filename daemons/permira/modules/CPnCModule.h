/*
 * Combines the verdict on the connected car with the upkeep of the white lists in one QObject. Car
 * events arrive through the on... slots, and list commands through the meth... slots. Results
 * leave as signals or through the AuthState(), AuthCause() and AuthToken() getters. initialize()
 * comes first, as it prepares the list manager and exports the object.
 */
#pragma once
// Plug and Charge and AutoCharge: a vehicle on the individual list (by PCID or EVCCID) or
// admitted by a group policy authorizes by its certificate details; a MAC address on the
// individual list authorizes by AutoCharge. Served at "/PnCAuthorizationInterface".

#include "CChargeAuthModule.h"
#include "CPnCWhiteListManager.h"

#include "types/scc/VehicleRecords.h"

#include <QMutex>

class QDBusAbstractAdaptor;

namespace chargeAuth {
namespace authModule {

class CPnCModule : public CChargeAuthModule
{
    Q_OBJECT
    Q_PROPERTY(QString json_IndividualWhitelistEV READ json_IndividualWhitelistEV NOTIFY propertyChanged)
    Q_PROPERTY(QString json_ConnectedCarWhitelistItem READ json_ConnectedCarWhitelistItem)
    Q_PROPERTY(QString json_GroupWhitelistEV READ json_GroupWhitelistEV NOTIFY propertyChanged)
public:
    explicit CPnCModule(PersClient::iVaultClient& vault, QObject* parent = nullptr);
    ~CPnCModule() override;

    PermiraState AuthState() override { return m_authState; }
    int AuthCause() override { return m_cause; }
    QString AuthToken() override { return m_token; }
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override { return m_initialized; }

    QString json_IndividualWhitelistEV();
    QString json_ConnectedCarWhitelistItem();
    QString json_GroupWhitelistEV();

    // The reference points to a member and is valid only as long as this module lives.
    CPnCWhiteListManager& whiteListManager() { return m_whiteList; }

Q_SIGNALS:
    // Both authorizing slots emit this with Authorized only; a refusal changes AuthState()
    // silently.
    void sigAuthStateChanged(chargeAuth::authModule::PermiraModules module, chargeAuth::authModule::PermiraState state);
    void sigPnCIndividualWhiteListChanged(const QString& whiteList);
    // Carries the name of the changed property, for example "json_GroupWhitelistEV", not its
    // value.
    void propertyChanged(const QString& name);
    // Carries the stored entry as text, or an empty string when the car is not listed or has been
    // unplugged.
    void sigConnectedCarDetailsChanged(const QString& connectedCarDetails);

public Q_SLOTS:
    void onNewCarMacAddress(const QString& mac);
    void onNewPnCDetails(const scc::data::CConnectedCarDetails& carDetails);
    void onIsCarUnplugged(bool isCarUnplugged);
    void individualWhiteListChanged();
    void groupWhiteListChanged();

    // Both add-car slots return the new entry's ID; zero or less means failure.
    int methAddCurrentCarDetailsToWhiteList(const QString& name);
    int methAddCurrentCarToWhiteList(const QString& name, const QString& brand, const QString& model);
    bool methAddGroupPolicy(const QString& BrandGlobParam, const QString& ModelGlobParam, const QString& PCIDGlobParam);
    bool methAddJSONGroupPolicy(const QString& json_GlobParameter);
    bool methImportIndividualWhiteList(const QString& json_individualWhiteList);
    bool methImportGroupWhiteList(const QString& json_groupWhiteList);
    bool methAddUserNameToIndividualWhiteListEntry(const QString& json_entryParameter, const QString& userDefinedName);
    bool methAddUserDefinedNameToIndividualWhiteListEntry(int id, const QString& userDefinedName);
    bool methAddBrandToIndividualWhiteListEntry(int id, const QString& brand);
    bool methAddModelToIndividualWhiteListEntry(int id, const QString& model);
    bool methAddImageToIndividualWhiteListEntry(int id, const QString& imageURI);
    bool methUpdateVehicleDetails(int id, const QString& name, const QString& brand, const QString& model);
    bool methIsEntryInIndividualWhiteList(const QString& json_entryParameter);
    QString methSearchInIndividualWhiteList(int id);
    QString methExportIndividualWhiteList();
    QString methExportGroupWhiteList();
    bool methDeleteIndividualWhiteListEntry(int id);
    bool methRemoveIndividualWhiteListEntry(const QString& json_entryParameter);
    bool methRemoveGroupWhiteListEntry(const QString& json_GlobParameter);
    bool methClearIndividiualWhiteList();
    bool methClearGroupWhiteList();

private:
    CPnCWhiteListEntry entryOf(const scc::data::CConnectedCarDetails& details) const;
    // May write to the list, not just read it: it fills in an identifier the stored entry lacks.
    void checkConnectedCarInWhiteList(const CPnCWhiteListEntry& car);
    int addCurrentCar(const QString& name, const QString& brand, const QString& model);
    bool refuseWhileCharging();

    // The current car has had its verdict from certificate details; reset on unplugging.
    bool m_authorizationProcessed = false;
    QDBusConnection* m_connection = nullptr;
    // Null until the D-Bus object is registered, and again after a failed registration.
    QDBusAbstractAdaptor* m_adaptor = nullptr;
    CPnCWhiteListManager m_whiteList;
    // What the connected car last told; a MAC address replaces all of it, unplugging empties it.
    scc::data::CConnectedCarDetails m_ConnectedCarDetails;
    // Taken by onNewPnCDetails only; the other slots read and write the same members without it.
    QMutex m_lock;
};

} // namespace authModule
} // namespace chargeAuth
