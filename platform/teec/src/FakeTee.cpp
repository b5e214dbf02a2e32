#include "FakeTee.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace faketee {

namespace {

using json = nlohmann::json;

bool readCode(const json& value, uint32_t& out)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > 0xFFFFFFFFull)
            return false;
        out = uint32_t(number);
        return true;
    }
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str() + 2, &end, 16);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isxdigit(static_cast<unsigned char>(text[2])))
        return false;
    out = uint32_t(number);
    return true;
}

bool readAnswer(const json& value, Answer& out)
{
    if (!value.is_object())
        return false;
    Answer answer;
    const auto code = value.find("code");
    const auto origin = value.find("origin");
    if (code == value.end() || origin == value.end() || !readCode(*code, answer.code)
        || !readCode(*origin, answer.origin))
        return false;
    out = answer;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse(const json& document, Config& out)
{
    if (!document.is_object())
        return false;
    Config config;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string& key = it.key();
        const json& value = it.value();
        if (key == "reachable") {
            if (!value.is_boolean())
                return false;
            config.reachable = value.get<bool>();
        } else if (key == "installed") {
            if (!value.is_array())
                return false;
            for (const json& item : value) {
                Uuid uuid{};
                if (!item.is_string() || !parseUuid(item.get_ref<const std::string&>(), uuid))
                    return false;
                config.installed.push_back(uuid);
            }
        } else if (key == "logins") {
            if (!value.is_array())
                return false;
            config.logins.clear();
            for (const json& item : value) {
                uint32_t login = 0;
                if (!readCode(item, login))
                    return false;
                config.logins.push_back(login);
            }
        } else if (key == "missing") {
            if (!readAnswer(value, config.missing))
                return false;
        } else if (key == "loginRefused") {
            if (!readAnswer(value, config.loginRefused))
                return false;
        } else if (key == "unknownCommand") {
            if (!readAnswer(value, config.unknownCommand))
                return false;
        } else if (key == "commands") {
            if (!value.is_object())
                return false;
            for (auto command = value.begin(); command != value.end(); ++command) {
                const std::string& id = command.key();
                if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos)
                    return false;
                const unsigned long long number = std::strtoull(id.c_str(), nullptr, 10);
                Answer answer;
                if (number > 0xFFFFFFFFull || !readAnswer(command.value(), answer))
                    return false;
                config.commands[uint32_t(number)] = answer;
            }
        } else if (key == "record") {
            if (!value.is_string())
                return false;
            config.record = value.get<std::string>();
        }
        // Unknown members are left for later versions of the fake.
    }
    out = std::move(config);
    return true;
}

} // namespace

bool parseUuid(const std::string& text, Uuid& uuid)
{
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36)
        return false;
    Uuid bytes{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0 || at >= bytes.size())
            return false;
        bytes[at++] = uint8_t(high << 4 | low);
        i += 2;
    }
    if (at != bytes.size())
        return false;
    uuid = bytes;
    return true;
}

bool parseConfig(const std::string& text, Config& config)
{
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded())
        return false;
    return parse(document, config);
}

} // namespace faketee
