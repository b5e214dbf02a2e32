// Datagrams, commands, durations, scaled numbers and discovery records.

#include "SpineJson.h"

#include <cmath>
#include <cstdio>

namespace zez_datagram {

using spinejson::json;

// ---- durations ----

ZezDuration::ZezDuration(uint64_t seconds, uint32_t milliseconds, bool negative)
    : m_seconds(seconds + milliseconds / 1000), m_milliseconds(milliseconds % 1000), m_negative(negative)
{
}

namespace {

// Reads up to maxDigits decimal digits; false when there is none or more than that.
bool readNumber(const std::string& text, std::size_t& pos, uint64_t& value, std::size_t maxDigits)
{
    // The caller's limit keeps the value in range: 12 digits are far below the 20 of the largest
    // uint64_t. On failure pos may already have moved, and parse() gives up the text then.
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start >= maxDigits)
            return false;
        value = value * 10 + uint64_t(text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

} // namespace

// Reads texts such as -P1DT2H3.5S: an optional sign, P, date parts, then T and time parts.
// Everything goes into a local object that replaces *this only at the end, so a refused text
// leaves the old value as it was.
bool ZezDuration::parse(const std::string& text)
{
    ZezDuration d;
    std::size_t pos = 0;
    if (pos < text.size() && text[pos] == '-') {
        d.m_negative = true;
        ++pos;
    }
    if (pos >= text.size() || text[pos] != 'P')
        return false;
    ++pos;
    bool timePart = false;
    bool any = false;
    char last = 0; // designators must come in order
    const std::string dateOrder = "YMWD", timeOrder = "HMS";
    while (pos < text.size()) {
        if (text[pos] == 'T') {
            // T may come only once and something has to follow it, which refuses P1DT.
            if (timePart || pos + 1 >= text.size())
                return false;
            timePart = true;
            // Time designators have an order of their own, so the comparison starts afresh; from
            // here M means minutes and not months.
            last = 0;
            ++pos;
            continue;
        }
        uint64_t value = 0;
        // Nine digits keep a date part below 2^32, so the later cast to uint32_t loses nothing.
        if (!readNumber(text, pos, value, timePart ? 12 : 9))
            return false;
        uint32_t millis = 0;
        bool fraction = false;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            ++pos;
            const std::size_t start = pos;
            // The first decimal weighs 100 ms, the second 10 and the third 1. From the fourth on
            // the scale is 0, so further digits are read but cut off: 1.2345 gives 234 ms.
            uint32_t scale = 100;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                if (pos - start > 32)
                    return false;
                millis += uint32_t(text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start)
                return false;
            fraction = true;
        }
        if (pos >= text.size())
            return false;
        const char designator = text[pos++];
        const std::string& order = timePart ? timeOrder : dateOrder;
        // The position in the order string is the rank, which has to rise strictly. PT5M3H fails
        // because H has rank 0 after M with rank 1, and a repeated designator fails because its
        // rank is equal.
        const std::size_t rank = order.find(designator);
        if (rank == std::string::npos || (last && rank <= order.find(last)))
            return false;
        // Only seconds may carry a fraction: PT1.5S is read, PT1.5H is refused.
        if (fraction && !(timePart && designator == 'S'))
            return false;
        last = designator;
        any = true;
        if (!timePart) {
            const uint32_t v = uint32_t(value);
            switch (designator) {
            case 'Y': d.m_years = v; break;
            case 'M': d.m_months = v; break;
            // Weeks have no field of their own and count as days, so P1W2D becomes 9 days and is
            // written back as P9D.
            case 'W': d.m_days += v * 7; break;
            default: d.m_days += v; break;
            }
        } else {
            switch (designator) {
            case 'H': d.m_hours = uint32_t(value); break;
            case 'M': d.m_minutes = uint32_t(value); break;
            default:
                d.m_seconds = value;
                d.m_milliseconds = millis;
                break;
            }
        }
    }
    // Refuses a bare P or -P.
    if (!any)
        return false;
    *this = d;
    return true;
}

bool ZezDuration::isValidText(const std::string& text)
{
    ZezDuration d;
    return d.parse(text);
}

std::string ZezDuration::toString() const
{
    std::string out = m_negative ? "-P" : "P";
    if (m_years)
        out += std::to_string(m_years) + "Y";
    if (m_months)
        out += std::to_string(m_months) + "M";
    if (m_days)
        out += std::to_string(m_days) + "D";
    const bool time = m_hours || m_minutes || m_seconds || m_milliseconds;
    // With nothing but P or -P written so far all parts are zero. The text still needs one part,
    // so a zero duration becomes PT0S.
    if (time || out.size() <= 2) {
        out += "T";
        if (m_hours)
            out += std::to_string(m_hours) + "H";
        if (m_minutes)
            out += std::to_string(m_minutes) + "M";
        if (m_seconds || m_milliseconds || !(m_hours || m_minutes)) {
            out += std::to_string(m_seconds);
            if (m_milliseconds) {
                char buffer[16];
                // Padding to three digits keeps the place value: 50 ms becomes .050 and, once the
                // trailing zeros are gone, .05.
                std::snprintf(buffer, sizeof buffer, ".%03u", m_milliseconds);
                std::string fraction = buffer;
                fraction.erase(fraction.find_last_not_of('0') + 1);
                out += fraction;
            }
            out += "S";
        }
    }
    return out;
}

int64_t ZezDuration::toMilliseconds() const
{
    // Years count as 365 days and months as 30, so P1M gives 2592000000 ms; for these parts the
    // result is a convention, not a calendar length.
    const long double days = (long double)m_years * 365 + (long double)m_months * 30 + m_days;
    long double ms = ((days * 24 + m_hours) * 60 + m_minutes) * 60000.0L + (long double)m_seconds * 1000 + m_milliseconds;
    if (ms > (long double)INT64_MAX)
        ms = (long double)INT64_MAX;
    return m_negative ? -int64_t(ms) : int64_t(ms);
}

bool ZezDuration::operator==(const ZezDuration& o) const
{
    // Compares field by field and not by length of time: PT60S and PT1M differ here, although
    // toMilliseconds() gives 60000 for both.
    return m_years == o.m_years && m_months == o.m_months && m_days == o.m_days && m_hours == o.m_hours &&
           m_minutes == o.m_minutes && m_seconds == o.m_seconds && m_milliseconds == o.m_milliseconds &&
           m_negative == o.m_negative;
}

// ---- scaled numbers ----

ZezScaledNumber::ZezScaledNumber(int64_t number, int scale)
    : m_number(number), m_scale(int16_t(scale)), m_valid(scale >= INT16_MIN && scale <= INT16_MAX)
{
    // The cast above may have cut a scale outside int16_t, so it is replaced by 0 and the number
    // stays marked as invalid.
    if (!m_valid)
        m_scale = 0;
}

ZezScaledNumber::ZezScaledNumber(const ScaledNumber& value) : ZezScaledNumber(value.getNumber(), value.getScale()) {}

// Stores the value as an integer with a power of ten: 21.5 with precision 2 is scaled to 2150 and
// then shortened to 215 with scale -1. NaN and infinity give an invalid number.
ZezScaledNumber ZezScaledNumber::fromDouble(double value, int precision)
{
    ZezScaledNumber out;
    if (!std::isfinite(value)) {
        out.m_valid = false;
        return out;
    }
    // More than 18 places make no sense, because 10^18 still fits an int64_t and 10^19 doesn't.
    precision = std::max(0, std::min(precision, 18));
    int places = precision;
    long double scaled = (long double)value * std::pow(10.0L, places);
    // Too large for 64 bits at this precision: give up decimal places, then whole digits.
    while (std::fabs(scaled) >= 9.2e18L && places > -300) {
        // Going below zero gives a positive scale: 1e20 with precision 0 ends at places -2, so the
        // number is about 10^18 and the scale 2.
        --places;
        scaled = (long double)value * std::pow(10.0L, places);
    }
    if (std::fabs(scaled) >= 9.2e18L) {
        out.m_valid = false;
        return out;
    }
    int64_t number = std::llround(scaled);
    // Zeros are dropped only while decimal places remain: 1500 with precision 2 shrinks from
    // 150000 to 1500, not to 15 with scale 2.
    while (number != 0 && number % 10 == 0 && places > 0) {
        number /= 10;
        --places;
    }
    out.m_number = number;
    // Zero gets scale 0 whatever the precision; the loop above doesn't shorten it.
    out.m_scale = number == 0 ? 0 : int16_t(-places);
    return out;
}

double ZezScaledNumber::toDouble() const
{
    return double((long double)m_number * std::pow(10.0L, m_scale));
}

ScaledNumber ZezScaledNumber::toScaledNumber() const
{
    ScaledNumber out;
    out.setNumber(m_number);
    out.setScale(m_scale);
    return out;
}

// ---- addresses and headers ----

std::string FeatureAddress::toString() const
{
    // Gives texts such as dev:[1,2]:3. A missing feature leaves nothing after the last colon,
    // which keeps it apart from feature 0.
    std::string out = getDevice() + ":[";
    const auto& entity = getEntity();
    for (std::size_t i = 0; i < entity.size(); ++i)
        out += (i ? "," : "") + std::to_string(entity[i]);
    out += "]:";
    if (isFeatureSet())
        out += std::to_string(getFeature());
    return out;
}

namespace {
CmdControl controlWith(bool partial)
{
    CmdControl control;
    if (partial)
        control.setPartial(ElementTag{});
    else
        control.setDelete(ElementTag{});
    return control;
}
} // namespace

// Both constants are built by a function call at start-up, so static initialisers in other source
// files can't count on them being ready.
const CmdControl CmdControl::PARTIAL = controlWith(true);
const CmdControl CmdControl::DELETE = controlWith(false);

Header::Header(const FeatureAddress& source, const FeatureAddress& destination, CmdClassifier classifier)
{
    setSpecificationVersion(kSpecificationVersion);
    setAddressSource(source);
    setAddressDestination(destination);
    setCmdClassifier(classifier);
}

// Turns the header of a request into that of its answer: number 42 from A to B becomes a header
// from B to A that refers to 42. The answer has no counter of its own yet, so isHeaderValid() is
// false until one is set.
void Header::changeToReply(CmdClassifier classifier)
{
    // Both addresses are copied before either is set, or the first setter would overwrite what the
    // second still needs.
    const FeatureAddress source = getAddressSource();
    const FeatureAddress destination = getAddressDestination();
    setAddressSource(destination);
    setAddressDestination(source);
    if (isMsgCounterSet())
        setMsgCounterReference(getMsgCounter());
    unsetMsgCounter();
    // If this stayed set, the answer would itself ask for a confirmation.
    unsetAckRequest();
    unsetAddressOriginator();
    if (!isSpecificationVersionSet())
        setSpecificationVersion(kSpecificationVersion);
    setCmdClassifier(classifier);
}

// ---- commands ----

Cmd::Cmd(CmdData::Type type) : m_data(CmdData::create(type)) {}

Cmd::Cmd(std::shared_ptr<CmdData> data) : m_data(std::move(data)) {}

bool Cmd::isPartial() const
{
    for (const Filter& filter : m_filter) {
        if (filter.getCmdControl().isPartialSet())
            return true;
    }
    return false;
}

namespace {

// The members are read one after another, so function, filter and data may come in any order. A
// failure can leave cmd partly filled; readPayload() doesn't store it then.
bool readCmd(const json& in, Cmd& cmd)
{
    if (!in.is_array())
        return false;
    for (const json& item : in) {
        if (!item.is_object())
            return false;
        for (auto member = item.begin(); member != item.end(); ++member) {
            const std::string& key = member.key();
            if (key == "function") {
                Function function;
                if (!spinejson::Codec<Function>::read(member.value(), function))
                    return false;
                cmd.setFunction(function);
            } else if (key == "filter") {
                std::vector<Filter> filter;
                if (!spinejson::Codec<std::vector<Filter>>::read(member.value(), filter))
                    return false;
                cmd.setFilter(filter);
            } else {
                bool ok = true;
                auto data = spinejson::readCmdData(key, member.value(), ok);
                if (!data)
                    continue; // an element this stack does not know
                // A known element that can't be read spoils the whole command, and so does a
                // second data element, as a command holds just one.
                if (!ok || !cmd.isEmpty())
                    return false;
                cmd.setData(std::move(data));
            }
        }
    }
    return true;
}

// Writes single-member objects in the order function, filter, data. A function the codec doesn't
// have and data that can't be written are left out without an error.
void cmdToJson(const Cmd& cmd, std::string& out)
{
    out += '[';
    bool first = true;
    const auto next = [&] {
        if (!first)
            out += ',';
        first = false;
    };
    if (cmd.isFunctionSet() && spinejson::Codec<Function>::has(cmd.getFunction())) {
        next();
        out += "{\"function\":";
        spinejson::Codec<Function>::write(cmd.getFunction(), out);
        out += '}';
    }
    if (!cmd.getFilter().empty()) {
        next();
        out += "{\"filter\":";
        spinejson::Codec<std::vector<Filter>>::write(cmd.getFilter(), out);
        out += '}';
    }
    if (auto data = cmd.getData()) {
        // The element is built in a string of its own, so a failure leaves neither a comma nor
        // half an element in the output.
        std::string element;
        if (spinejson::writeCmdData(*data, element)) {
            next();
            out += element;
        }
    }
    out += ']';
}

// Appends commands as it goes, so after a failure cmds may hold those read before it; fromJson()
// doesn't take them over then. Members other than cmd are skipped.
bool readPayload(const json& in, std::vector<Cmd>& cmds)
{
    if (!in.is_array())
        return false;
    for (const json& item : in) {
        if (!item.is_object())
            return false;
        for (auto member = item.begin(); member != item.end(); ++member) {
            if (member.key() != "cmd")
                continue;
            if (!member.value().is_array())
                return false;
            for (const json& one : member.value()) {
                Cmd cmd;
                if (!readCmd(one, cmd))
                    return false;
                cmds.push_back(std::move(cmd));
            }
        }
    }
    return true;
}

} // namespace

// ---- datagrams ----

Datagram::Datagram(const Header& header, const Cmd& cmd) : m_header(header)
{
    // An empty command isn't stored, so isPayloadValid() is false for such a datagram.
    if (!cmd.isEmpty())
        m_cmds.push_back(cmd);
}

Header& Datagram::header()
{
    // Creates the header on first use, so that a caller can fill one in step by step.
    if (!m_header)
        m_header.emplace();
    return *m_header;
}

// Reports trouble through the state of the result. Without a readable header the datagram comes
// back empty, whereas a bad payload still keeps the header, so createResult() can answer the
// sender.
Datagram Datagram::fromJson(const std::string& text)
{
    Datagram out;
    if (text.size() > kMaxTextSize)
        return out;
    // The last argument turns exceptions off; a syntax error comes back as a discarded value
    // instead.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return out;
    const auto it = root.find("datagram");
    if (it == root.end() || !it->is_array())
        return out;
    Header header;
    bool headerRead = false;
    bool payloadSeen = false;
    bool payloadRead = true;
    std::vector<Cmd> cmds;
    for (const json& item : *it) {
        if (!item.is_object())
            return out;
        for (auto member = item.begin(); member != item.end(); ++member) {
            if (member.key() == "header") {
                headerRead = spinejson::headerFromJson(member.value(), header);
                if (!headerRead)
                    return out;
            } else if (member.key() == "payload") {
                payloadSeen = true;
                // Once a payload has failed the flag stays false, and later ones are no longer
                // read.
                payloadRead = payloadRead && readPayload(member.value(), cmds);
            }
        }
    }
    if (!headerRead)
        return out;
    out.m_header = std::move(header);
    out.m_payloadReadable = payloadSeen && payloadRead;
    if (out.m_payloadReadable)
        out.m_cmds = std::move(cmds);
    return out;
}

std::string Datagram::toJson() const
{
    if (!m_header)
        return {};
    std::string out;
    out.reserve(512);
    out += "{\"datagram\":[{\"header\":";
    spinejson::headerToJson(*m_header, out);
    out += "},{\"payload\":[{\"cmd\":[";
    for (std::size_t i = 0; i < m_cmds.size(); ++i) {
        if (i)
            out += ',';
        cmdToJson(m_cmds[i], out);
    }
    out += "]}]}]}";
    return out;
}

bool Datagram::isHeaderValid() const
{
    if (!m_header)
        return false;
    const Header& h = *m_header;
    // The device part isn't asked for; entity and feature are enough.
    const auto complete = [](const FeatureAddress& a) { return a.isEntitySet() && a.isFeatureSet(); };
    return h.isAddressSourceSet() && complete(h.getAddressSource()) && h.isAddressDestinationSet() &&
           complete(h.getAddressDestination()) && h.isMsgCounterSet() && getCmdClassifier() != -1;
}

bool Datagram::isPayloadValid() const
{
    // Exactly one command with data counts. Several commands make the payload invalid here, even
    // though fromJson() keeps them and toJson() writes them.
    return m_payloadReadable && m_cmds.size() == 1 && !m_cmds.front().isEmpty();
}

int Datagram::getCmdClassifier() const
{
    // -1 covers a missing header, a missing classifier and one whose value isn't known, so callers
    // need only one comparison.
    if (!m_header || !m_header->isCmdClassifierSet())
        return -1;
    const CmdClassifier classifier = m_header->getCmdClassifier();
    return classifier.isKnown() ? int(classifier.getValue()) : -1;
}

Datagram Datagram::createResult(uint32_t errorNumber, const std::string& description) const
{
    Header header = getHeader();
    // Swaps the addresses and turns the counter into the reference. The result has no counter of
    // its own until someone sets one.
    header.changeToReply(CmdClassifier::result);
    auto result = std::make_shared<ResultData>();
    result->setErrorNumber(errorNumber);
    if (errorNumber != 0 && !description.empty())
        result->setDescription(description);
    Cmd cmd{std::shared_ptr<CmdData>(result)};
    cmd.setFunction(Function::resultData);
    return Datagram(header, cmd);
}

// ---- discovery ----

std::string DetailedDiscovery::getDeviceAddress() const
{
    return m_data.getDeviceInformation().getDescription().getDeviceAddress().getDevice();
}

bool DetailedDiscovery::containsFeatureType(FeatureType type) const
{
    for (const auto& info : m_data.getFeatureInformation()) {
        if (info.getDescription().getFeatureType() == type)
            return true;
    }
    return false;
}

std::vector<std::vector<uint32_t>> DetailedDiscovery::getEntitiesByFeatureType(FeatureType type) const
{
    std::vector<std::vector<uint32_t>> out;
    for (const auto& info : m_data.getFeatureInformation()) {
        const auto& description = info.getDescription();
        if (description.getFeatureType() != type)
            continue;
        const auto& entity = description.getFeatureAddress().getEntity();
        // An entity with two features of this type is listed once, at the place where it first
        // appeared.
        if (std::find(out.begin(), out.end(), entity) == out.end())
            out.push_back(entity);
    }
    return out;
}

std::vector<FeatureAddress> DetailedDiscovery::getFeaturesByFeatureType(const std::vector<uint32_t>& entity,
                                                                        FeatureType type) const
{
    std::vector<FeatureAddress> out;
    for (const auto& info : m_data.getFeatureInformation()) {
        const auto& description = info.getDescription();
        if (description.getFeatureType() != type || description.getFeatureAddress().getEntity() != entity)
            continue;
        FeatureAddress address = description.getFeatureAddress();
        // An address without a device gets the one from the device information, so that it is
        // complete outside this record.
        if (!address.isDeviceSet())
            address.setDevice(getDeviceAddress());
        out.push_back(address);
    }
    return out;
}

// Works on copies, so this object stays as it is. Device information is replaced as a whole,
// entities and features one by one.
DetailedDiscovery DetailedDiscovery::getMergedDetailedDiscovery(const DetailedDiscoveryPartial& partial) const
{
    NodeManagementDetailedDiscoveryData merged = m_data;
    const auto& change = partial.getData();
    if (change.isDeviceInformationSet())
        merged.setDeviceInformation(change.getDeviceInformation());

    auto entities = merged.getEntityInformation();
    auto features = merged.getFeatureInformation();
    for (const auto& info : change.getEntityInformation()) {
        const auto& address = info.getDescription().getEntityAddress().getEntity();
        const auto same = [&](const NodeManagementDetailedDiscoveryEntityInformation& e) {
            return e.getDescription().getEntityAddress().getEntity() == address;
        };
        // The old entry goes in either case: a changed entity is added again at the end, a removed
        // one isn't put back.
        entities.erase(std::remove_if(entities.begin(), entities.end(), same), entities.end());
        if (info.getDescription().getLastStateChange() == "removed") {
            // A removed entity takes its features along, even if the change doesn't list them.
            features.erase(std::remove_if(features.begin(), features.end(),
                                          [&](const NodeManagementDetailedDiscoveryFeatureInformation& f) {
                                              return f.getDescription().getFeatureAddress().getEntity() == address;
                                          }),
                           features.end());
        } else {
            entities.push_back(info);
        }
    }
    for (const auto& info : change.getFeatureInformation()) {
        const auto& address = info.getDescription().getFeatureAddress();
        const auto same = [&](const NodeManagementDetailedDiscoveryFeatureInformation& f) {
            const auto& other = f.getDescription().getFeatureAddress();
            // Only entity and feature number are matched, so an entry is still found when one side
            // leaves out the device.
            return other.getEntity() == address.getEntity() && other.getFeature() == address.getFeature();
        };
        features.erase(std::remove_if(features.begin(), features.end(), same), features.end());
        if (info.getDescription().getLastStateChange() != "removed")
            features.push_back(info);
    }
    merged.setEntityInformation(entities);
    merged.setFeatureInformation(features);
    return DetailedDiscovery(merged);
}

} // namespace zez_datagram
