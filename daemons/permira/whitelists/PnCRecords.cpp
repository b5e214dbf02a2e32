/*
 * Turns white-list vehicles and group policies into compact JSON and back, compares them, and
 * tests a vehicle against a policy's globs. Reading goes from text through objectOf to fromJson,
 * which replaces the fields and sets valid; writing goes from toJson through compact. A policy
 * check hands its non-empty globs to globMatch, which sorts the characters into tokens before
 * matchFrom walks them along the text. No lock is taken here, so a record shared by threads needs
 * its guard from the caller.
 */
#include "PnCRecords.h"

#include "jsonkeys/jsonkeys_Permira.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace carKeys = jsonkeys_Permira::json_WhitelistItem::json_ConnectedCarInfo;
namespace itemKeys = jsonkeys_Permira::json_WhitelistItem;

namespace {

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Leaves object untouched on failure. Broken JSON parses to a null document and an array is no
// object, so both are refused by the same test.
bool objectOf(const QString& text, QJsonObject& object)
{
    if (text.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    object = document.object();
    return true;
}

// Converts nothing: a missing key or a number such as 12 gives an empty string, not "12".
QString text(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? value.toString() : QString();
}

// The glob engine: a pattern character is a wildcard only when the glob's own character was.
enum class Token { Literal, AnyRun, One, Digit };

// Example: "a*c" on "abcc" first lets the run match nothing, fails on "b", and retries with the
// run holding "b". The first "c" then fits but text is left over, so the run grows to "bc" and the
// last "c" ends the match.
bool matchFrom(const QVector<QPair<Token, QChar>>& pattern, int p, const QString& text, int t)
{
    // Iterative with one backtrack point for the last run, as shell globbing does.
    int starP = -1, starT = -1;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const auto& [token, ch] = pattern.at(p);
            if (token == Token::AnyRun) {
                starP = p++;
                starT = t;
                continue;
            }
            const bool ok = token == Token::One || (token == Token::Digit && text.at(t) >= QLatin1Char('0') &&
                                                    text.at(t) <= QLatin1Char('9')) ||
                            (token == Token::Literal && ch == text.at(t));
            if (ok) {
                ++p;
                ++t;
                continue;
            }
        }
        if (starP < 0)
            return false;
        // The run takes one more character and matching resumes just behind it. Only the latest
        // run needs remembering, since an earlier one that took as little as possible left the
        // most text for the rest.
        p = starP + 1;
        t = ++starT;
    }
    // Runs left at the end may match nothing, so "ab*" accepts "ab"; any other token left over
    // means the text was too short.
    while (p < pattern.size() && pattern.at(p).first == Token::AnyRun)
        ++p;
    return p == pattern.size();
}

} // namespace

bool globMatch(const QString& glob, const QString& text)
{
    QVector<QPair<Token, QChar>> pattern;
    pattern.reserve(glob.size());
    for (const QChar c : glob) {
        if (c == QLatin1Char('*') || c == QLatin1Char('%'))
            pattern.append({Token::AnyRun, c});
        else if (c == QLatin1Char('?'))
            pattern.append({Token::One, c});
        else if (c == QLatin1Char('#'))
            pattern.append({Token::Digit, c});
        else
            pattern.append({Token::Literal, c});
    }
    return matchFrom(pattern, 0, text, 0);
}

CPnCWhiteListEntry::CPnCWhiteListEntry(const QString& brand, const QString& model, const QString& pcid,
                                       const QString& evccid, const QString& userDefinedName,
                                       const QString& certificateSignature)
    : Brand(brand)
    , Model(model)
    , PCID(pcid)
    , EVCCID(evccid)
    , UserDefinedName(userDefinedName)
    , CertificateSignature(certificateSignature)
    , valid(!pcid.isEmpty() || !evccid.isEmpty())
{
}

// Either identifier is enough, so differing PCIDs do not rule out a match by EVCCID. The relation
// is therefore not transitive: (P1,E1) equals (P1,E2), which equals (P2,E2), yet the first and
// last differ. An entry with neither identifier does not even equal itself.
bool CPnCWhiteListEntry::operator==(const CPnCWhiteListEntry& other) const
{
    if (!PCID.isEmpty() && !other.PCID.isEmpty() && PCID == other.PCID)
        return true;
    return !EVCCID.isEmpty() && !other.EVCCID.isEmpty() && EVCCID == other.EVCCID;
}

// The valid flag is not written; fromJson works it out again from the identifiers.
QJsonObject CPnCWhiteListEntry::toJson() const
{
    return QJsonObject{{carKeys::jsonkey_ID, ID},
                       {carKeys::jsonkey_Brand, Brand},
                       {carKeys::jsonkey_Model, Model},
                       {carKeys::jsonkey_Image, Image},
                       {carKeys::jsonkey_PCID, PCID},
                       {itemKeys::jsonkey_EVCCID, EVCCID},
                       {itemKeys::jsonkey_AutoChargeEnabled, AutoChargeEnabled},
                       {carKeys::jsonkey_UserDefinedName, UserDefinedName},
                       {itemKeys::jsonkey_CertificateSignature, CertificateSignature}};
}

bool CPnCWhiteListEntry::fromJson(const QJsonObject& json)
{
    const QJsonValue id = json.value(carKeys::jsonkey_ID);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. So 7 stays 7, while 7.5, 3000000000 and a missing ID all become 0.
    const double number = id.toDouble(0.5);
    ID = id.isDouble() && std::floor(number) == number && number >= std::numeric_limits<int>::min() &&
                 number <= std::numeric_limits<int>::max()
             ? int(number)
             : 0;
    Brand = text(json, carKeys::jsonkey_Brand);
    Model = text(json, carKeys::jsonkey_Model);
    Image = text(json, carKeys::jsonkey_Image);
    PCID = text(json, carKeys::jsonkey_PCID);
    EVCCID = text(json, itemKeys::jsonkey_EVCCID);
    const QJsonValue autoCharge = json.value(itemKeys::jsonkey_AutoChargeEnabled);
    AutoChargeEnabled = autoCharge.isBool() ? autoCharge.toBool() : true;
    UserDefinedName = text(json, carKeys::jsonkey_UserDefinedName);
    CertificateSignature = text(json, itemKeys::jsonkey_CertificateSignature);
    valid = !PCID.isEmpty() || !EVCCID.isEmpty();
    return valid;
}

QString CPnCWhiteListEntry::toString() const
{
    return compact(toJson());
}

// Text that is no JSON object leaves every field as it was, valid included, so go by the return
// value.
bool CPnCWhiteListEntry::fromString(const QString& text)
{
    QJsonObject object;
    return objectOf(text, object) && fromJson(object);
}

QDebug operator<<(QDebug debug, const CPnCWhiteListEntry& entry)
{
    return debug << entry.toString();
}

CPnCGroupPolicy::CPnCGroupPolicy(const QString& brandGlob, const QString& modelGlob, const QString& pcidGlob)
    : BrandGlobParam(brandGlob)
    , ModelGlobParam(modelGlob)
    , PCIDGlobParam(pcidGlob)
    , valid(true)
{
}

bool CPnCGroupPolicy::operator==(const CPnCGroupPolicy& other) const
{
    return BrandGlobParam == other.BrandGlobParam && ModelGlobParam == other.ModelGlobParam &&
           PCIDGlobParam == other.PCIDGlobParam;
}

// An empty glob places no condition on its field, so without the first test a policy of three
// empty globs would admit every vehicle. With brand "Ab*" and the others empty, only the brand
// decides.
bool CPnCGroupPolicy::matches(const CPnCWhiteListEntry& entry) const
{
    if (BrandGlobParam.isEmpty() && ModelGlobParam.isEmpty() && PCIDGlobParam.isEmpty())
        return false;
    auto ok = [](const QString& glob, const QString& value) { return glob.isEmpty() || globMatch(glob, value); };
    return ok(BrandGlobParam, entry.Brand) && ok(ModelGlobParam, entry.Model) && ok(PCIDGlobParam, entry.PCID);
}

QJsonObject CPnCGroupPolicy::toJson() const
{
    return QJsonObject{{carKeys::jsonkey_Brand, BrandGlobParam},
                       {carKeys::jsonkey_Model, ModelGlobParam},
                       {carKeys::jsonkey_PCID, PCIDGlobParam}};
}

// Only the presence of the keys counts: an empty or non-string value still gives a valid policy,
// with an empty glob in that place. When a key is missing the globs have been overwritten all the
// same.
bool CPnCGroupPolicy::fromJson(const QJsonObject& json)
{
    valid = false;
    BrandGlobParam = text(json, carKeys::jsonkey_Brand);
    ModelGlobParam = text(json, carKeys::jsonkey_Model);
    PCIDGlobParam = text(json, carKeys::jsonkey_PCID);
    valid = json.contains(carKeys::jsonkey_Brand) && json.contains(carKeys::jsonkey_Model) &&
            json.contains(carKeys::jsonkey_PCID);
    return valid;
}

QString CPnCGroupPolicy::toString() const
{
    return compact(toJson());
}

bool CPnCGroupPolicy::fromString(const QString& text)
{
    QJsonObject object;
    return objectOf(text, object) && fromJson(object);
}
