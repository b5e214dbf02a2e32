#include "auth/CAuthorizationCache.h"

#include "vaultclient/iVaultClient.h"

#include <QJsonDocument>

namespace ocpp {

namespace {

const QString kCacheKey = QStringLiteral("AuthCacheList");

bool expiredAt(const type::DateTime& expiry, const QDateTime& now)
{
    return expiry.isValid() && expiry.m_time <= now;
}

} // namespace

bool IsUsable(const QString& idTag, const type::IdTagInfo& info, const QDateTime& nowUtc)
{
    return !idTag.isEmpty() && info.status == type::status::Accepted && !expiredAt(info.expiryDate, nowUtc);
}

bool IsUsable(const QString& idTag, const type::IdTagInfo& info)
{
    return IsUsable(idTag, info, QDateTime::currentDateTimeUtc());
}

namespace {

// The compact JSON forms written here are rewritten whole after every change (5000 cache
// entries), so they are written straight into the text rather than through QJsonDocument.
void appendString(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            switch (u) {
            case '\n': out += QLatin1String("\\n"); break;
            case '\r': out += QLatin1String("\\r"); break;
            case '\t': out += QLatin1String("\\t"); break;
            case '\b': out += QLatin1String("\\b"); break;
            case '\f': out += QLatin1String("\\f"); break;
            default:
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[u >> 4]);
                out += QLatin1Char(hex[u & 0xf]);
            }
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}

void appendTwo(QString& out, int value)
{
    out += QLatin1Char(char('0' + value / 10));
    out += QLatin1Char(char('0' + value % 10));
}

// As DateTime::toString writes it; UTC values without the detour through QDateTime::toString.
void appendDateTime(QString& out, const type::DateTime& value)
{
    const QDateTime& time = value.m_time;
    const QDate date = time.date();
    if (time.timeSpec() != Qt::UTC || date.year() < 0 || date.year() > 9999) {
        appendString(out, value.toString());
        return;
    }
    const QTime clock = time.time();
    out += QLatin1Char('"');
    appendTwo(out, date.year() / 100);
    appendTwo(out, date.year() % 100);
    out += QLatin1Char('-');
    appendTwo(out, date.month());
    out += QLatin1Char('-');
    appendTwo(out, date.day());
    out += QLatin1Char('T');
    appendTwo(out, clock.hour());
    out += QLatin1Char(':');
    appendTwo(out, clock.minute());
    out += QLatin1Char(':');
    appendTwo(out, clock.second());
    out += QLatin1String("Z\"");
}

void appendTagInfo(QString& out, const type::AuthorizationData& entry)
{
    out += QLatin1String("\"idTagInfo\":{");
    if (entry.expiryDate.isValid()) {
        out += QLatin1String("\"expiryDate\":");
        appendDateTime(out, entry.expiryDate);
        out += QLatin1Char(',');
    }
    if (!entry.parentIdTag.isEmpty()) {
        out += QLatin1String("\"parentIdTag\":");
        appendString(out, entry.parentIdTag);
        out += QLatin1Char(',');
    }
    out += QLatin1String("\"status\":");
    appendString(out, type::EnumText(type::Enum::AuthorizationStatus, entry.status));
    out += QLatin1Char('}');
}

// The keys in the order QJsonObject keeps them: "idTag" < "idTagInfo" < "idToken".
void appendEntry(QString& out, const type::AuthorizationData& entry)
{
    const bool hasInfo = entry.status != -1;
    out += QLatin1Char('{');
    if (!entry.idToken.isEmpty() && entry.idTokenType != -1) {
        if (hasInfo) {
            appendTagInfo(out, entry);
            out += QLatin1Char(',');
        }
        out += QLatin1String("\"idToken\":{\"idToken\":");
        appendString(out, entry.idToken);
        out += QLatin1String(",\"type\":");
        appendString(out, type::EnumText(type::Enum::IdTokenType, entry.idTokenType));
        out += QLatin1Char('}');
    } else {
        out += QLatin1String("\"idTag\":");
        appendString(out, entry.idTag);
        if (hasInfo) {
            out += QLatin1Char(',');
            appendTagInfo(out, entry);
        }
    }
    out += QLatin1Char('}');
}

} // namespace

QString AuthorizationArrayText(const QList<type::AuthorizationData>& entries)
{
    QString out;
    out.reserve(entries.size() * 96 + 2);
    out += QLatin1Char('[');
    for (int i = 0; i < entries.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        appendEntry(out, entries.at(i));
    }
    out += QLatin1Char(']');
    return out;
}

bool ReadAuthorizationArray(const QJsonValue& value, QList<type::AuthorizationData>& out)
{
    const QJsonArray array = value.toArray();
    QList<type::AuthorizationData> read;
    read.reserve(array.size());
    for (const QJsonValue& element : array) {
        type::AuthorizationData entry;
        if (!type::AuthorizationData::Deserialize(element, entry))
            return false;
        read.append(entry);
    }
    out = read;
    return true;
}

int IndexOfIdTag(const QList<type::AuthorizationData>& entries, const QString& idTag)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (type::SameIdentifier(entries.at(i).idTag, idTag))
            return i;
    }
    return -1;
}

bool FindIdTagInfo(const QList<type::AuthorizationData>& entries, const QString& idTag, type::IdTagInfo& out)
{
    const int index = IndexOfIdTag(entries, idTag);
    if (index < 0)
        return false;
    const type::AuthorizationData& entry = entries.at(index);
    out.expiryDate = entry.expiryDate;
    out.parentIdTag = entry.parentIdTag;
    out.status = entry.status;
    return true;
}

CAuthorizationCache::CAuthorizationCache(IChargePointConfiguration*, PersClient::iVaultClient* store, UtcClock clock)
    : m_store(store),
      m_clock(clock ? std::move(clock) : UtcClock(&QDateTime::currentDateTimeUtc))
{
}

void CAuthorizationCache::Load()
{
    QString text;
    m_store->read(kCacheKey, text, QString());
    ReadAuthorizationArray(QJsonDocument::fromJson(text.toUtf8()).array(), m_entries);
}

bool CAuthorizationCache::FindAuthorization(const QString& idTag, type::IdTagInfo& out) const
{
    return FindIdTagInfo(m_entries, idTag, out);
}

void CAuthorizationCache::Update(const QString& idTag, const type::IdTagInfo& info)
{
    if (idTag.isEmpty())
        return;
    const int index = IndexOfIdTag(m_entries, idTag);
    if (index >= 0)
        m_entries.removeAt(index);
    type::AuthorizationData entry;
    entry.idTag = idTag;
    entry.expiryDate = info.expiryDate;
    entry.parentIdTag = info.parentIdTag;
    entry.status = info.status;
    m_entries.append(entry);
    if (m_entries.size() > kMaxEntries)
        Prune();
    const QDateTime now = m_clock();
    for (type::AuthorizationData& cached : m_entries) {
        if (cached.status == type::status::Accepted && expiredAt(cached.expiryDate, now))
            cached.status = type::status::Expired;
    }
    save();
}

void CAuthorizationCache::Prune()
{
    const QDateTime now = m_clock();
    for (int i = 0; i < m_entries.size(); ++i) {
        const type::DateTime& expiry = m_entries.at(i).expiryDate;
        if (!expiry.isValid() || expiry.m_time <= now) {
            m_entries.removeAt(i);
            break;
        }
    }
    if (m_entries.size() > kMaxEntries)
        m_entries.removeFirst();
}

void CAuthorizationCache::Clear()
{
    m_entries.clear();
    save();
}

void CAuthorizationCache::save()
{
    m_store->storeValue(kCacheKey, AuthorizationArrayText(m_entries), true, true, PersClient::SurviveFlagUnchanged);
}

} // namespace ocpp
